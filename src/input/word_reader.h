// The reading rules of the variable file over its cleaned input: whitespace-separated words,
// integers that wrap modulo 2^32, single characters, and floats read by the longest prefix that
// forms a number. Once a read fails, every later read takes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dla {

enum class word_read {
    ok,
    end,      // the end of the input came before the value
    bad,      // what stood there is not a value of the kind read
    skipped,  // the input was already exhausted; nothing was taken
};

constexpr bool isSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

class word_reader {
public:
    explicit word_reader(std::string_view in) : in_(in) {}

    std::size_t pos() const { return pos_; }

    // After a refusing error nothing more is read.
    void abandon() { failed_ = true; }

    // The first byte at or after p that is not whitespace.
    std::size_t skipFrom(std::size_t p) const {
        while (p < in_.size() && isSpace(in_[p])) ++p;
        return p;
    }

    // Line (from 1) of a byte position; counting resumes where the last question left off.
    int lineAt(std::size_t p);

    // The bytes from p up to the next whitespace: what the user sees where a read stopped.
    std::string wordAt(std::size_t p) const;

    word_read word(std::string_view& out);
    word_read integer(int32_t& target);
    word_read character(char& target);
    // A float beyond float's range reads as an infinity of its sign.
    word_read floating(float& target);

private:
    // Skips whitespace; false when the end of the input comes first.
    bool skipSpace() {
        while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
        return pos_ < in_.size();
    }

    word_read fail(word_read why) {
        failed_ = true;
        return why;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::size_t counted_ = 0;
    int line_ = 1;
};

}  // namespace dla
