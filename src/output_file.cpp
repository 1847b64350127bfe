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
    // Only a regular file has contents to drop; a device or a pipe is written as it is.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail(std::strerror(errno));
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

bool output_file::replaceQuietly(const std::string_view* parts, size_t count) noexcept {
    if (failed_) return false;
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

void output_file::replace(const std::string_view* parts, size_t count) {
    if (!replaceQuietly(parts, count) && !failed_) fail(std::strerror(errno));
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
