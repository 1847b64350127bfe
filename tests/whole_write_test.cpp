/*
 * Checks writeWhole against a real descriptor, reading the file back, and against a device that
 * refuses data.
 */
#include "whole_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(WholeWrite, AppendsEveryByteAndTellsWhyAWriteFails) {
    dla_test::scratch_dir dir;
    const std::string path = (dir / "f.txt").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dla::writeWhole(fd, "one\n", 0), nullptr);
    // The last argument equals the bytes already in the file: "one\n" left 4.
    EXPECT_EQ(dla::writeWhole(fd, "two\n", 4), nullptr);
    ::close(fd);
    EXPECT_EQ(dla_test::readAll(path), "one\ntwo\n");

    // Linux opens /dev/full normally but fails writes with ENOSPC, so no disk need be filled.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const char* reason = dla::writeWhole(full, "line\n", 0);
    ::close(full);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason), "No space left on device");
}

}  // namespace
