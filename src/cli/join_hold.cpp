#include "join_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dla {

join_hold::join_hold() {
    if (const char* name = std::getenv("DLA_TEST_HOLD_AT_JOIN")) pipe_ = name;
}

void join_hold::joined(int32_t count, particle, LList<particle>&, const walk_counters&) {
    if (count != 1 || pipe_.empty()) return;
    int fd;
    do {
        fd = ::open(pipe_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    ::close(fd);
}

}  // namespace dla
