/*
 * Instantiating the list for int proves its header compiles and starts empty.
 */
#include <gtest/gtest.h>

#include "llist.h"

TEST(Smoke, Builds) { dla::LList<int> l; EXPECT_EQ(l.size, 0); }
