// The size of the cache line that threads writing side by side would otherwise share: fields
// that different threads write each get a line of their own.
#pragma once

#include <cstddef>

namespace dla {

inline constexpr size_t cache_line = 64;

}  // namespace dla
