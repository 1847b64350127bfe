// An output file named before the run: untouched until the run begins, taken away again when
// the run never began and the file was new, and names in messages kept to one line.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace dla
