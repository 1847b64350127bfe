// Appending text to a file so that it keeps only whole pieces: a write that fails part-way is
// taken back, so that a scene or points file always ends after its last complete line.
#pragma once

#include <cstdint>
#include <string_view>

namespace dla {

// Writes all of text at the end of the file on fd, which holds size bytes of complete pieces
// before it. Null when every byte went through; otherwise the reason, after cutting the file back
// to size (on a device or a pipe nothing can be taken back, and nothing needs to be).
const char* writeWhole(int fd, std::string_view text, int64_t size);

}  // namespace dla
