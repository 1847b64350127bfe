#include "whole_write.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dla {

const char* writeWhole(int fd, std::string_view text, int64_t size) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const char* reason = n < 0 ? std::strerror(errno) : "the file takes no more bytes";
        if (left != text.size()) {
            const int ignored = ::ftruncate(fd, static_cast<off_t>(size));
            (void)ignored;
        }
        return reason;
    }
    return nullptr;
}

}  // namespace dla
