// An output file named before the run: untouched until the run begins, taken away again when
// the run never began and the file was new, and names in messages kept to one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "output_file.h"
#include "test_support.h"

namespace dla {
namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::scratch_dir;
using dla_test::writeAll;

TEST(OutputFile, NothingChangesBeforeTheRunBegins) {
    scratch_dir dir;
    const std::string old_name = (dir / "old.csv").string(), new_name = (dir / "new.csv").string();
    writeAll(old_name, "kept\n");
    {
        output_file existing(old_name, "points file"), fresh(new_name, "points file");
        ASSERT_TRUE(existing.isOpen() && fresh.isOpen());
        EXPECT_TRUE(existing.isSameFileAs(old_name));
        EXPECT_FALSE(existing.isSameFileAs(new_name));
        EXPECT_EQ(readAll(old_name), "kept\n");
    }
    EXPECT_EQ(readAll(old_name), "kept\n");
    EXPECT_FALSE(fs::exists(new_name)) << "a file made for a run that never began is taken away";

    {
        output_file existing(old_name, "points file"), fresh(new_name, "points file");
        existing.begin();
        fresh.begin();
        existing.append("one\n");
        existing.overwrite(0, "ONE");
        EXPECT_EQ(existing.size(), 4);
    }
    EXPECT_EQ(readAll(old_name), "ONE\n");
    EXPECT_TRUE(fs::exists(new_name)) << "once begun, the file is the run's";

    output_file missing((dir / "no" / "x.csv").string(), "points file");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.openError(), "No such file or directory");
    EXPECT_FALSE(output_file("", "points file").isWanted());
}

// Another open of the file, under another name, cannot take the lock while one holds it, and is
// told who does.
TEST(OutputFile, OneHolderUnderAnyName) {
    scratch_dir dir;
    writeAll(dir / "a.csv", "");
    fs::create_symlink("a.csv", dir / "link.csv");
    fs::create_hard_link(dir / "a.csv", dir / "hard.csv");
    output_file first((dir / "a.csv").string(), "points file");
    long holder = -1;
    ASSERT_TRUE(first.lock(holder));
    for (const char* other : {"link.csv", "hard.csv"}) {
        output_file second((dir / other).string(), "points file");
        EXPECT_FALSE(second.lock(holder)) << other;
        EXPECT_EQ(holder, static_cast<long>(::getpid())) << other;
    }
}


// Two runs starting on a new file, in the two orders that lost it: the run that made the file
// opens it, the other opens it too and locks it first. (1) The maker, refused, leaves the file
// to the holder. (2) The maker gives up while it holds the lock and takes the file away: the
// other, locking after that, opens the name again and writes a file the name leads to.
TEST(OutputFile, TwoRunsStartingOnANewFileLeaveItToTheWriter) {
    scratch_dir dir;
    const std::string name = (dir / "new.csv").string();
    long holder = 0;
    {
        auto maker = std::make_unique<output_file>(name, "points file");
        output_file writer(name, "points file");
        ASSERT_TRUE(writer.lock(holder));
        EXPECT_FALSE(maker->lock(holder));
        maker.reset();
        writer.begin();
        writer.append("the writer's row\n");
    }
    EXPECT_EQ(readAll(name), "the writer's row\n") << "the refused maker took away a file another run writes";

    fs::remove(name);
    {
        auto maker = std::make_unique<output_file>(name, "points file");
        output_file writer(name, "points file");
        ASSERT_TRUE(maker->lock(holder));
        maker.reset();
        ASSERT_FALSE(fs::exists(name));
        ASSERT_TRUE(writer.lock(holder));
        writer.begin();
        writer.append("the writer's row\n");
    }
    EXPECT_EQ(readAll(name), "the writer's row\n") << "the writer wrote a file that no name leads to";
}
// A whole replacement goes through a symbolic link to its target, keeps the file's mode and
// leaves nothing beside it.
TEST(OutputFile, ReplacedWholeThroughALinkKeepingTheMode) {
    scratch_dir dir;
    writeAll(dir / "s.json", "old and longer than the new\n");
    ASSERT_EQ(::chmod((dir / "s.json").c_str(), 0640), 0);
    fs::create_symlink("s.json", dir / "link.json");
    {
        output_file f((dir / "link.json").string(), "statistics file");
        f.replaceWhole("{}\n");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(readAll(dir / "s.json"), "{}\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "s.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace dla
