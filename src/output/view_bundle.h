// The page's script (viewer/, with three.js), bundled when dla is built and held in the program,
// so that an installed dla writes its pages with nothing beside it. CMake generates the
// definition: the bundle when Node.js and npm were there, or why it is missing.
#pragma once

#include <string_view>

namespace dla {

struct view_bundle {
    std::string_view script;         // empty when this dla was built without it
    std::string_view script_sha256;  // the base64 of the script's SHA-256, worked out by the bundler
    const char* missing;             // what was missing at build time, when script is empty
};

view_bundle viewBundle();

}  // namespace dla
