#include "scene_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>

namespace dla {

lock_outcome lockForWriting(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return lock_outcome::not_locked;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock_outcome::taken;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return lock_outcome::held_elsewhere;
        // A file system without locks: the run goes on as it did before there were any.
        return lock_outcome::not_locked;
    }
}

long lockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    std::FILE* locks = std::fopen("/proc/locks", "r");
    if (locks == nullptr) return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF": the device in hexadecimal.
    char line[256];
    long holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*[^:]: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major_number,
                        &minor_number, &inode) != 7)
            continue;
        if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) && inode == st.st_ino &&
            pid > 0)
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

}  // namespace dla
