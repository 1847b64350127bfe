#include "margins.h"

#include <cstdio>
#include <cstdlib>

namespace dla {

void checkFailed(const char* condition, const char* why, const char* file, int line) {
    std::fprintf(stderr, "dla: internal check failed: %s (%s at %s:%d); please report it\n", why, condition, file,
                 line);
    std::abort();
}

}  // namespace dla
