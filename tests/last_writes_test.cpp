// The last writes of a run ended by a signal: called with their context, errno kept, and ended by
// a null registration. (That a stopped run's VTK file is written whole is in points_test.)
#include "last_writes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dla {
namespace {

void countAndSpoilErrno(void* context) {
    ++*static_cast<int*>(context);
    errno = EIO;
}

TEST(LastWrites, CalledWithTheirContextUntilEnded) {
    int calls = 0;
    runLastWrites();  // nothing registered: nothing happens
    lastWritesOnSignal(countAndSpoilErrno, &calls);
    errno = 0;
    runLastWrites();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errno, 0);
    lastWritesOnSignal(nullptr, nullptr);
    runLastWrites();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dla
