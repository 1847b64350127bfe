#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_identity.h"
#include "messages.h"
#include "scene_lock.h"
#include "whole_write.h"

namespace dla {

bool nameEndsIn(std::string_view name, std::string_view ending) {
    if (name.size() <= ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char e, char n) { return e == (n >= 'A' && n <= 'Z' ? static_cast<char>(n - 'A' + 'a') : n); });
}

bool leadsToStandardOutput(const std::string& name) {
    struct stat named {}, out {};
    if (::stat(name.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
    if (S_ISCHR(out.st_mode) && ::isatty(STDOUT_FILENO) != 1) return false;
    if (S_ISCHR(out.st_mode)) return S_ISCHR(named.st_mode) && named.st_rdev == out.st_rdev;
    return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

output_file::output_file(std::string name, std::string what) : name_(std::move(name)), what_(std::move(what)) {
    if (name_.empty()) return;
    if (name_ == "-" || leadsToStandardOutput(name_)) {
        // Standard output, as it was handed over: never truncated, never taken away.
        standard_output_ = true;
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) open_error_ = std::strerror(errno);
        else openFound();
        return;
    }
    struct stat st {};
    if (::stat(name_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Opening a pipe for writing waits for a reader: find out first whether there is one,
        // so that the wait comes after the refusals and a word to the user.
        fd_ = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 && errno == ENXIO) {
            waits_for_reader_ = true;
            return;
        }
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        openFound();
        return;
    }
    openNamed();
}

void output_file::openNamed() {
    // Created exclusively first, to know whether a refused run must take the file away again.
    created_ = false;
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd_ >= 0) {
        created_ = true;
        openFound();
        return;
    }
    if (errno == EEXIST) fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    openFound();
}

// What the open found: an error to tell, a folder to refuse, or a file to learn the kind of.
void output_file::openFound() {
    if (fd_ < 0) {
        open_error_ = errno == EISDIR ? "it is a folder" : std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        open_error_ = "it is a folder";
        return;
    }
    seekable_ = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

output_file::~output_file() {
    if (fd_ < 0) return;
    // A file this run made and never began goes again, but only while this run holds it, and
    // before the lock goes with the descriptor: another run that opened the file meanwhile and
    // locked it first is writing it now.
    if (created_ && !begun_ && (locked_ || lockForWriting(fd_) != lock_outcome::held_elsewhere))
        ::unlink(name_.c_str());
    ::close(fd_);
}

bool output_file::isSameFileAs(const std::string& other) const {
    file_identity mine;
    return fd_ >= 0 && identityOf(fd_, mine) && namesFile(other, mine);
}

bool output_file::lock(long& holder) {
    holder = 0;
    // A run that made the file and gave it up takes it away while it holds the lock; one that
    // opened the file before that and locks it after holds a file no name leads to, and opens
    // the name again. Each turn needs another run to give up a file just made, so a few suffice.
    constexpr int reopenings = 8;
    for (int turn = 0; fd_ >= 0; ++turn) {
        const lock_outcome outcome = lockForWriting(fd_);
        if (outcome == lock_outcome::held_elsewhere) {
            holder = lockHolder(fd_);
            return false;
        }
        locked_ = true;
        file_identity held;
        if (outcome == lock_outcome::not_locked || standard_output_ || turn == reopenings ||
            !identityOf(fd_, held) || namesFile(name_, held))
            return true;
        ::close(fd_);
        locked_ = false;
        openNamed();
    }
    return true;
}

bool output_file::waitForReader() {
    if (!waits_for_reader_) return true;
    waits_for_reader_ = false;
    do {
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    openFound();
    return fd_ >= 0;
}

const char* output_file::tryBegin() {
    if (begun_) return nullptr;
    begun_ = true;
    struct stat st {};
    // Only a regular file has contents to drop; a device or a pipe is written as it is, and so is
    // standard output, which its redirection has already emptied or means to append to.
    if (!standard_output_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
        failed_ = true;
        return std::strerror(errno);
    }
    return nullptr;
}

void output_file::begin() {
    if (const char* reason = tryBegin()) {
        failed_ = false;
        fail(reason);
    }
}

void output_file::fail(const char* reason) {
    failed_ = true;
    if (standard_output_)
        throw output_write_error("writing the " + what_ + " to standard output (" + quotedName(name_) + ") failed: " +
                                     reason + "; free some space or send the output elsewhere, and run again",
                                 true);
    throw output_write_error("writing the " + what_ + " " + quotedName(name_) + " failed: " + reason +
                             "; the file holds only the lines written before, so make room and run again");
}

const char* output_file::tryAppend(const std::string& text) {
    if (failed_) return nullptr;
    if (const char* reason = writeWhole(fd_, text, written_)) {
        failed_ = true;
        return reason;
    }
    written_ += static_cast<int64_t>(text.size());
    return nullptr;
}

void output_file::append(const std::string& text) {
    if (failed_) return;
    if (const char* reason = tryAppend(text)) fail(reason);
}

bool output_file::writeInPlace(const std::string_view* parts, size_t count) noexcept {
    off_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t done = 0;
        while (done < parts[i].size()) {
            const ssize_t n = ::pwrite(fd_, parts[i].data() + done, parts[i].size() - done, at + static_cast<off_t>(done));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += static_cast<off_t>(done);
    }
    if (::ftruncate(fd_, at) != 0) return false;
    written_ = at;
    return true;
}

bool output_file::takeBackTo(int64_t size) noexcept {
    if (fd_ < 0 || standard_output_ || !seekable_ || size > written_) return false;
    if (size == written_) return true;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
    written_ = size;
    return true;
}

void output_file::overwrite(int64_t offset, const std::string& text) {
    if (failed_) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        fail(n < 0 ? std::strerror(errno) : "the file takes no more bytes");
    }
}

namespace {

// A test's hold inside a whole replacement, halfway through writing the new file: with
// DLA_TEST_HOLD_IN_REWRITE set to "N:PIPE", the run's Nth replacement (counting from 1 over every
// file) opens the pipe for reading there and goes on when the writer closes it, so that a test can
// kill the run at that very moment without a race.
void holdInRewrite() {
    static const char* const hold = std::getenv("DLA_TEST_HOLD_IN_REWRITE");
    static long replacements = 0;
    if (hold == nullptr) return;
    char* pipe = nullptr;
    const long wanted = std::strtol(hold, &pipe, 10);
    if (++replacements != wanted || *pipe != ':') return;
    const int fd = ::open(pipe + 1, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    for (ssize_t n = 1; n != 0 && (n > 0 || errno == EINTR);) n = ::read(fd, &byte, 1);
    ::close(fd);
}

// Writes parts into a new file named temporary, with mode and the lock of its writer, and renames
// it over target; null when all went through, or the reason, with the new file taken away again.
// Only calls a signal handler may make, but for the test's hold.
const char* writeBeside(int fd, const char* temporary, const char* target, const std::string_view* parts,
                        size_t count, bool hold) noexcept {
    const char* reason = nullptr;
    int64_t size = 0;
    for (size_t i = 0; i < count && reason == nullptr; ++i) {
        if (hold && i == count / 2) holdInRewrite();
        reason = writeWhole(fd, parts[i], size);
        size += static_cast<int64_t>(parts[i].size());
    }
    // The lock before the name: from the rename on, the name leads to a file this run holds.
    if (reason == nullptr) (void)lockForWriting(fd);
    if (reason == nullptr && ::rename(temporary, target) != 0) reason = std::strerror(errno);
    if (reason != nullptr) ::unlink(temporary);
    return reason;
}

}  // namespace

void output_file::findTarget() {
    if (target_found_) return;
    target_found_ = true;
    // Standard output is the stream handed over, written where it stands.
    if (standard_output_) return;
    struct stat st {};
    char* real = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? ::realpath(name_.c_str(), nullptr) : nullptr;
    if (real == nullptr) return;
    target_ = real;
    std::free(real);
    // The mode the file has now, whether it was there before the run or made for it.
    mode_ = st.st_mode & 07777;
    const size_t slash = target_.rfind('/');
    signal_temporary_ = target_.substr(0, slash + 1) + "." + target_.substr(slash + 1) + "." +
                        std::to_string(::getpid()) + ".last";
}

void output_file::replaceWhole(const std::string_view* parts, size_t count) {
    if (failed_) return;
    findTarget();
    if (!target_.empty()) {
        const size_t slash = target_.rfind('/');
        std::string temporary = target_.substr(0, slash + 1) + "." + target_.substr(slash + 1) + ".XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd >= 0) {
            const int ignored = ::fchmod(fd, mode_);
            (void)ignored;
            const char* reason = writeBeside(fd, temporary.c_str(), target_.c_str(), parts, count, true);
            if (reason != nullptr) {
                ::close(fd);
                failed_ = true;
                throw output_write_error("writing the " + what_ + " " + quotedName(name_) + " failed: " + reason +
                                         "; the file is as it was before, so make room and run again");
            }
            // The new file is the one the name leads to, and the one this run holds from now on.
            ::close(fd_);
            fd_ = fd;
            locked_ = true;
            created_ = false;
            begun_ = true;
            int64_t size = 0;
            for (size_t i = 0; i < count; ++i) size += static_cast<int64_t>(parts[i].size());
            written_ = size;
            return;
        }
        // No file beside it (a folder that may not be written): the file itself, as before.
        target_.clear();
    }
    begin();
    if (standard_output_ || !seekable_) {
        // A stream takes the parts once, where it stands.
        for (size_t i = 0; i < count; ++i) append(std::string(parts[i]));
        return;
    }
    if (!writeInPlace(parts, count) && !failed_) fail(std::strerror(errno));
}

bool output_file::replaceWholeQuietly(const std::string_view* parts, size_t count) noexcept {
    if (failed_ || !target_found_ || standard_output_ || !seekable_) return false;
    if (target_.empty()) return writeInPlace(parts, count);
    const int fd = ::open(signal_temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
    if (fd < 0) return false;
    const char* reason = writeBeside(fd, signal_temporary_.c_str(), target_.c_str(), parts, count, false);
    ::close(fd);
    return reason == nullptr;
}

}  // namespace dla
