// The three standard streams, made safe before the run opens anything.
#pragma once

#include <cstdio>
#include <string>

namespace dla {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A program started with one
// of them closed would otherwise open its scene file on it, and the count lines or messages
// meant for the console would land in the scene. Call it before anything else opens a file.
void openClosedStandardStreams();

// Whether everything written to stream so far has reached it; false with the reason in words.
bool consoleWritten(std::FILE* stream, std::string& reason);

}  // namespace dla
