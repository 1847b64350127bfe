#include "stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dla {

namespace {

// What the handler reads: written before it is installed or through a lock-free atomic, and
// turned into text there with nothing but write(2), which is safe in a handler.
std::atomic<int32_t> joined_count{0};
static_assert(std::atomic<int32_t>::is_always_lock_free);
std::atomic<bool> reporting{false};
std::atomic<bool> deferring{false};
std::atomic<int> pending{0};
char head[512];   // the clearing of the progress line, then "dla: stopped after "
std::size_t head_length = 0;
char tail[1024];  // " of TOTAL gliders; ...\n"
std::size_t tail_length = 0;

void writeAll(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The decimal digits of n >= 0, written into the end of buffer; returns where they start.
char* digitsOf(int32_t n, char* end) {
    char* at = end;
    uint32_t v = n < 0 ? 0u : static_cast<uint32_t>(n);
    do {
        *--at = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return at;
}

extern "C" void endOnSignal(int signal_number) {
    // The construction stops at its next stop point; a second signal does not wait for it.
    if (deferring.load() && pending.load() == 0) {
        pending.store(signal_number);
        return;
    }
    if (reporting.load()) {
        const int saved = errno;
        writeAll(head, head_length);
        char number[16];
        char* const end = number + sizeof number;
        const char* from = digitsOf(joined_count.load(), end);
        writeAll(from, static_cast<std::size_t>(end - from));
        writeAll(tail, tail_length);
        errno = saved;
    }
    endBySignal(signal_number);
}

// Copies text into a buffer of the handler's, cut to fit.
std::size_t copyInto(char* buffer, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), n);
    return n;
}

}  // namespace

void guardAgainstSignals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup
        struct sigaction guard {};
        guard.sa_handler = endOnSignal;
        sigemptyset(&guard.sa_mask);
        // One handler at a time: a second signal waits until the first has been dealt with.
        for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&guard.sa_mask, other);
        guard.sa_flags = SA_RESTART;
        sigaction(signal_number, &guard, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

std::string stopLine(int32_t joined, int32_t total, const std::string& where) {
    return "stopped after " + std::to_string(joined) + " of " + std::to_string(total) + " gliders; " + where;
}

void reportStopOnSignal(int32_t total, const std::string& where, std::size_t clear_width) {
    std::string start;
    if (clear_width > 0) {
        start.assign(clear_width + 2, ' ');
        start.front() = start.back() = '\r';
    }
    start += "dla: stopped after ";
    std::string end = stopLine(0, total, where);
    end.erase(0, end.find(" of "));
    if (end.size() >= sizeof tail) end.resize(sizeof tail - 1);
    end += '\n';
    head_length = copyInto(head, sizeof head, start);
    tail_length = copyInto(tail, sizeof tail, end);
    reporting.store(true);
}

void deferStops(bool on) { deferring.store(on); }

int pendingStop() { return pending.load(); }

void endBySignal(int signal_number) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

void stop_point::joined(int32_t count, particle, LList<particle>&, const walk_counters&) {
    count_ = count;
    joined_count.store(count, std::memory_order_relaxed);
    if (const int signal_number = pending.load(std::memory_order_relaxed)) throw run_stopped{signal_number};
}

void stop_point::walking(const walk_counters&) {
    if (const int signal_number = pending.load(std::memory_order_relaxed)) throw run_stopped{signal_number};
}

}  // namespace dla
