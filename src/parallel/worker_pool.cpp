#include "worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace dla {

namespace {

constexpr uint64_t running = uint64_t{1} << 63;

// Waits until done() holds: a spin of beats, with a yield now and then in case the thread it
// waits for has no core.
template <class Done>
void waitUntil(Done done) {
    for (unsigned i = 1; !done(); ++i) {
        if (i % 64 == 0)
            std::this_thread::yield();
        else
            relax();
    }
}

}  // namespace

worker_pool::worker_pool(int workers, std::function<void(size_t)> round, worker_pool_hooks hooks)
    : round_fn_(std::move(round)), hooks_(std::move(hooks)) {
    for (int k = 0; k < workers; ++k) states_.push_back(std::make_unique<worker_state>());
    // Signals go to the committer's thread alone, as in a run on one thread: a stop by signal
    // then ends the run between two of its writes, never in a worker.
    sigset_t all, old;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, synchronous);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        threads_.reserve(states_.size());
        for (size_t k = 0; k < states_.size(); ++k) {
            threads_.emplace_back([this, k] { run(k); });
            pthread_setname_np(threads_.back().native_handle(), "dla-worker");  // for profilers and top
        }
    } catch (...) {  // no thread or no memory for one: those that started end, and the caller hears
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        endThreads();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

worker_pool::~worker_pool() {
    stop();
    endThreads();
}

void worker_pool::endThreads() {
    {
        held_lock lock(mutex_);
        quit_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void worker_pool::start() {
    stop_.store(false, std::memory_order_relaxed);
    {
        held_lock lock(mutex_);
        const uint64_t round = round_.load(std::memory_order_relaxed) + 1;
        for (auto& w : states_) w->ticket.store(round, std::memory_order_release);
        round_.store(round, std::memory_order_release);
        if (sleepers_ == 0) return;  // every worker is spinning and sees the round by itself
    }
    wake_.notify_all();
}

void worker_pool::stop() {
    stop_.store(true, std::memory_order_relaxed);
    const uint64_t round = round_.load(std::memory_order_relaxed);
    for (auto& w : states_) {
        // A round no worker has taken is taken back; one that is taken is waited for, and its
        // walk ends at its next pass.
        if ((w->ticket.exchange(0, std::memory_order_acq_rel) & running) == 0) continue;
        waitUntil([&] { return w->done.load(std::memory_order_acquire) == round; });
    }
}

void worker_pool::waitForRound() {
    const uint64_t round = round_.load(std::memory_order_relaxed);
    for (auto& w : states_) waitUntil([&] { return w->done.load(std::memory_order_acquire) == round; });
}

bool worker_pool::stand() const {
    if (!stop_.load(std::memory_order_relaxed)) return false;
    // stop() took back every worker's ticket; a worker runs only a round whose ticket it holds.
    for (const auto& w : states_)
        if (w->ticket.load(std::memory_order_acquire) != 0) return false;
    return true;
}

void worker_pool::run(size_t k) {
    worker_state& w = *states_[k];
    uint64_t seen = 0;
    for (;;) {
        // A short spin first: the next round usually comes within microseconds.
        uint64_t round = round_.load(std::memory_order_acquire);
        for (int i = 0; i < 1000 && round == seen && !quit_.load(std::memory_order_acquire); ++i) {
            relax();
            round = round_.load(std::memory_order_acquire);
        }
        if (round == seen) {
            held_lock lock(mutex_);
            if (hooks_.going_to_sleep) hooks_.going_to_sleep(k);
            ++sleepers_;
            wake_.wait(lock, [&] {
                return quit_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen;
            });
            --sleepers_;
            round = round_.load(std::memory_order_acquire);
        }
        if (quit_.load(std::memory_order_acquire)) return;
        seen = round;
        if (hooks_.before_taking) hooks_.before_taking(k);
        uint64_t ticket = round;
        if (!w.ticket.compare_exchange_strong(ticket, round | running, std::memory_order_acq_rel)) continue;
        round_fn_(k);
        w.done.store(round, std::memory_order_release);
    }
}

}  // namespace dla
