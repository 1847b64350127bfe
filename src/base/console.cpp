#include "console.h"

#include <cerrno>
#include <cstring>

namespace dla {

void writeCountLine(std::FILE* console, int32_t count) {
    if (console == nullptr) return;
    errno = 0;
    if (std::fprintf(console, "%d\n", count) < 0 || std::fflush(console) != 0) {
        const int error = errno;
        std::clearerr(console);
        throw console_write_error(error != 0 ? std::strerror(error) : "the write failed");
    }
}

}  // namespace dla
