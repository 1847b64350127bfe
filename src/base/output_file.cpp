#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "whole_write.h"

namespace dla {

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (const char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7f) {
            const char* digits = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

output_file::output_file(std::string name, std::string what) : name_(std::move(name)), what_(std::move(what)) {
    if (name_.empty()) return;
    if (name_ == "-") {
        // Standard output, as it was handed over: never truncated, never taken away.
        standard_output_ = true;
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) open_error_ = std::strerror(errno);
        return;
    }
    // Created exclusively first, to know whether a refused run must take the file away again.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd_ >= 0) {
        created_ = true;
        return;
    }
    if (errno == EEXIST) fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
        open_error_ = errno == EISDIR ? "it is a folder" : std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        open_error_ = "it is a folder";
    }
}

output_file::~output_file() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (created_ && !begun_) ::unlink(name_.c_str());
}

bool output_file::isSameFileAs(const std::string& other) const {
    struct stat mine {}, theirs {};
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(other.c_str(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool output_file::isSeekable() const { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0; }

void output_file::begin() {
    begun_ = true;
    struct stat st {};
    // Only a regular file has contents to drop; a device or a pipe is written as it is, and so is
    // standard output, which its redirection has already emptied or means to append to.
    if (!standard_output_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail(std::strerror(errno));
}

void output_file::fail(const char* reason) {
    failed_ = true;
    throw output_write_error("writing the " + what_ + " " + quotedName(name_) + " failed: " + reason +
                             "; the file holds only the lines written before, so make room and run again");
}

void output_file::append(const std::string& text) {
    if (failed_) return;
    if (const char* reason = writeWhole(fd_, text, written_)) fail(reason);
    written_ += static_cast<int64_t>(text.size());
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

}  // namespace dla
