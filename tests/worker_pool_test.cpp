// Rounds of worker threads: each worker runs each round once; stop() waits for a round that runs
// and takes back one that no worker has taken; a round started while every worker sleeps wakes
// them. Where a race decides, a hook holds the worker at it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "worker_pool.h"

namespace {

void waitFor(const std::atomic<int>& value, int wanted) {
    while (value.load() != wanted) std::this_thread::yield();
}

TEST(WorkerPool, EachWorkerRunsEachRoundOnceOnItsOwnThread) {
    constexpr int n = 4;
    std::vector<std::atomic<int>> rounds(n);
    std::vector<std::thread::id> ids(n);
    dla::worker_pool pool(n, [&](size_t k) {
        ++rounds[k];
        ids[k] = std::this_thread::get_id();
    });
    EXPECT_EQ(pool.workers(), n);
    EXPECT_TRUE(pool.stand());
    for (int r = 1; r <= 3; ++r) {
        pool.start();
        EXPECT_FALSE(pool.stand());
        pool.waitForRound();
        pool.stop();
        EXPECT_TRUE(pool.stand());
        for (int k = 0; k < n; ++k) ASSERT_EQ(rounds[k].load(), r) << k;
    }
    for (int k = 0; k < n; ++k) {
        EXPECT_NE(ids[k], std::this_thread::get_id());
        for (int j = 0; j < k; ++j) EXPECT_NE(ids[k], ids[j]);
    }
}

// Rounds that walk until told to stop: on return from stop() every one of them has ended, and
// the next start() runs them again.
TEST(WorkerPool, StopEndsTheRoundsThatRun) {
    constexpr int n = 3;
    std::atomic<int> inside{0}, ended{0};
    dla::worker_pool* pool_of_round = nullptr;
    dla::worker_pool pool(n, [&](size_t) {
        ++inside;
        while (!pool_of_round->stopping()) dla::relax();
        --inside;
        ++ended;
    });
    pool_of_round = &pool;
    for (int r = 1; r <= 3; ++r) {
        pool.start();
        waitFor(inside, n);
        pool.stop();
        EXPECT_EQ(inside.load(), 0);
        EXPECT_EQ(ended.load(), r * n);
        EXPECT_TRUE(pool.stand());
    }
}

// A worker held after it has seen the round and before it takes its ticket: stop() takes the
// round back without waiting for it, and the worker never runs it; it runs the next one.
TEST(WorkerPool, ARoundNoWorkerHasTakenIsTakenBackAndNeverRun) {
    std::atomic<int> held{0};  // 1: worker 0 waits in the hook; 2: it may go on
    std::vector<std::atomic<int>> rounds(2);
    dla::worker_pool_hooks hooks;
    hooks.before_taking = [&](size_t k) {
        int idle = 0;
        if (k != 0 || !held.compare_exchange_strong(idle, 1)) return;  // its first round alone
        waitFor(held, 2);
    };
    dla::worker_pool pool(2, [&](size_t k) { ++rounds[k]; }, hooks);
    pool.start();
    waitFor(held, 1);
    waitFor(rounds[1], 1);
    pool.stop();  // would wait for ever if it waited for worker 0
    EXPECT_TRUE(pool.stand());
    held.store(2);
    pool.start();
    pool.waitForRound();
    pool.stop();
    EXPECT_EQ(rounds[0].load(), 1);
    EXPECT_EQ(rounds[1].load(), 2);
}

// Every worker asleep, past its spin: start() wakes them all. A lost wake-up would hang here.
TEST(WorkerPool, ARoundWakesWorkersThatSleep) {
    constexpr int n = 3;
    std::atomic<int> asleep{0}, ran{0};
    dla::worker_pool_hooks hooks;
    hooks.going_to_sleep = [&](size_t) { ++asleep; };
    dla::worker_pool pool(n, [&](size_t) { ++ran; }, hooks);
    for (int r = 1; r <= 2; ++r) {
        waitFor(asleep, r * n);
        pool.start();
        pool.waitForRound();
        pool.stop();
        EXPECT_EQ(ran.load(), r * n);
    }
}

// Ended while a round runs, or with none ever started: the threads end.
TEST(WorkerPool, EndsWhileARoundRunsOrNoneStarted) {
    { dla::worker_pool idle(2, [](size_t) {}); }
    std::atomic<int> inside{0};
    dla::worker_pool* pool_of_round = nullptr;
    {
        dla::worker_pool pool(2, [&](size_t) {
            ++inside;
            while (!pool_of_round->stopping()) dla::relax();
        });
        pool_of_round = &pool;
        pool.start();
        waitFor(inside, 2);
    }
    EXPECT_EQ(inside.load(), 2);
}

}  // namespace
