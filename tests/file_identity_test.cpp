// One identity for every name of a file: a hard link, a symbolic link and "./" lead to the same
// file, another file does not, and a name that leads nowhere has none.
#include "file_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace dla {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, EveryNameOfAFileIsThatFile) {
    dla_test::scratch_dir dir;
    dla_test::writeAll(dir / "a.pov", "a\n");
    dla_test::writeAll(dir / "b.pov", "b\n");
    fs::create_hard_link(dir / "a.pov", dir / "hard.pov");
    fs::create_symlink(dir / "a.pov", dir / "soft.pov");
    file_identity a;
    ASSERT_TRUE(identityOf((dir / "a.pov").string(), a));
    for (const char* name : {"a.pov", "hard.pov", "soft.pov", "./a.pov"})
        EXPECT_TRUE(namesFile((dir / name).string(), a)) << name;
    EXPECT_TRUE(namesFile((dir / ".." / dir.path.filename() / "a.pov").string(), a));
    EXPECT_FALSE(namesFile((dir / "b.pov").string(), a));
    EXPECT_FALSE(namesFile((dir / "missing.pov").string(), a));
    file_identity none;
    EXPECT_FALSE(identityOf((dir / "missing.pov").string(), none));

    const int fd = ::open((dir / "soft.pov").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    file_identity opened;
    EXPECT_TRUE(identityOf(fd, opened));
    EXPECT_EQ(opened, a);
    ::close(fd);
}

}  // namespace
}  // namespace dla
