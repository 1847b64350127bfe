#include "std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dla {

void openClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since the lower ones are open by now; should
        // another be given all the same, it is moved into place.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) continue;  // nothing better to do: the run goes on as before
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool consoleWritten(std::FILE* stream, std::string& reason) {
    errno = 0;
    if (std::fflush(stream) == 0 && !std::ferror(stream)) return true;
    reason = errno != 0 ? std::strerror(errno) : "the write failed";
    return false;
}

}  // namespace dla
