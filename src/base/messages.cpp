#include "messages.h"

#include <cstdlib>

namespace dla {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool isPrintable(unsigned char c) { return c >= 32 && c <= 126; }

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '\0': out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        default:
            out += "\\x";
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
    }
}

}  // namespace

std::string printable(std::string_view bytes, std::size_t most) {
    const bool cut = bytes.size() > most;
    if (cut) bytes = bytes.substr(0, most);
    std::string out;
    out.reserve(bytes.size() + 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (isPrintable(c))
            out += ch;
        else
            appendEscaped(out, c);
    }
    if (cut) out += "...";
    return out;
}

std::string quoted(std::string_view bytes, std::size_t most) {
    std::string q(1, '"');
    for (const char ch : printable(bytes, most)) {
        if (ch == '"') q += '\\';
        q += ch;
    }
    q += '"';
    return q;
}

std::string quotedName(std::string_view name) { return quoted(name, shown_name_bytes); }

std::string shortNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string floatNumber(float v) {
    char text[64];
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v) return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));  // 9 digits always read back
    return text;
}

std::string count(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

messages::messages(std::FILE* to, std::string_view file) : to_(to), file_(printable(file, shown_name_bytes)) {}

void messages::say(std::string_view text) const {
    std::string line = "dla: ";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPrintable(c))
            line += ch;
        else
            appendEscaped(line, c);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fflush(to_);
}

void messages::inFile(std::string_view text) const { say(file_ + ": " + std::string(text)); }

void messages::atLine(int line, std::string_view text) const {
    if (line <= 0) return inFile(text);
    say(file_ + ":" + std::to_string(line) + ": " + std::string(text));
}

void messages::warn(int line, std::string_view text, std::string brief) {
    const std::string said = "warning: " + std::string(text);
    if (line < 0)
        say(said);
    else
        atLine(line, said);
    warnings_.push_back(std::move(brief));
}

}  // namespace dla
