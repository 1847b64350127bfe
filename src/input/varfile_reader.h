// Reading the variable file's bytes from disk, a pipe or a device, with bounds, so that an endless
// source (/dev/zero, a pipe that never closes) is refused rather than read until memory runs out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "file_identity.h"

namespace dla {

// The most bytes a variable file may hold.
inline constexpr std::size_t varfile_size_limit = std::size_t{256} << 20;

// Reading stops after a word (bytes between whitespace) has held this many bytes other than
// digits. The parse refuses such a word, or stops before it, wherever it stands: the values a
// keyword reads from one word hold a few bytes other than digits, and the text word that may
// end it at most 254. So nothing after it can change the parse.
inline constexpr std::size_t varfile_word_limit = 2048;

enum class read_outcome {
    ok,          // out holds the bytes the parse needs
    unreadable,  // the file cannot be opened or read; reason says why
    too_large,   // the file holds more than the size limit
};

// Reads the file named name into out as a stream; the name "-" reads standard input. Stops at
// the end, at a byte 26 (which ends a text file), or after a word with more than
// varfile_word_limit bytes other than digits, keeping everything up to there; refuses a file of
// more than size_limit bytes. Carriage returns are kept
// (the parse drops them) and do not end a word.
read_outcome readVarFile(const std::string& name, std::string& out, std::string& reason, file_identity& id,
                         std::size_t size_limit = varfile_size_limit);

}  // namespace dla
