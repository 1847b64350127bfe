#include "varfile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dla {

namespace {

// The whitespace of the reading rules; a carriage return is dropped before them.
constexpr bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == ' '; }

// Counts the bytes other than digits in the word being read; true at the first byte that ends
// the reading (a byte 26, or the word grown beyond the limit), with end just after it.
struct word_watch {
    std::size_t others = 0;
    bool scan(const char* data, std::size_t n, std::size_t& end) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\x1a') {
                end = i + 1;
                return true;
            }
            if (isSpace(c)) {
                others = 0;
            } else if (c != '\r' && (c < '0' || c > '9') && ++others > varfile_word_limit) {
                end = i + 1;
                return true;
            }
        }
        return false;
    }
};

}  // namespace

read_outcome readVarFile(const std::string& name, std::string& out, std::string& reason, file_identity& id,
                         std::size_t size_limit) {
    out.clear();
    const bool standard_input = name == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // Standard input stays open: it is the caller's.
    auto closeFile = [&] {
        if (!standard_input) ::close(fd);
    };
    if (fd < 0) {
        reason = std::strerror(errno);
        return read_outcome::unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            closeFile();
            reason = "it is a folder, not a file";
            return read_outcome::unreadable;
        }
        id = {st.st_dev, st.st_ino};
    }
    word_watch words;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            closeFile();
            return read_outcome::unreadable;
        }
        if (n == 0) break;
        std::size_t keep = static_cast<std::size_t>(n);
        const bool stop = words.scan(buffer, keep, keep);
        if (out.size() + keep > size_limit) {
            closeFile();
            out.clear();
            return read_outcome::too_large;
        }
        out.append(buffer, keep);
        if (stop) break;
    }
    closeFile();
    return read_outcome::ok;
}

}  // namespace dla
