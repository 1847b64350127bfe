// SHA-256 against the published test vectors, at the lengths where the padding takes one block
// or two, and in the base64 a content security policy takes (checked against Python's hashlib).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256.h"

namespace dla {
namespace {

std::string hex(std::string_view bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : sha256(bytes)) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, Base64AsAPolicyTakesIt) {
    // python3 -c "import hashlib,base64;print(base64.b64encode(hashlib.sha256(b'abc').digest()))"
    EXPECT_EQ(sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

}  // namespace
}  // namespace dla
