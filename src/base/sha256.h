// SHA-256 (FIPS 180-4), for the hash by which the page's content security policy names the one
// script it lets run, in the base64 the policy takes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dla {

std::array<uint8_t, 32> sha256(std::string_view bytes);

// The digest in base64 with padding, as in a policy's 'sha256-...' source.
std::string sha256Base64(std::string_view bytes);

}  // namespace dla
