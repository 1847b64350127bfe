// Messages to the person running the program: one line each on standard error, "dla: " first,
// with the file and line where there is one, and every byte that came from the input shown
// printable, so that no message can reach the terminal as a control sequence or be cut short.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dla {

// The longest stretch of input bytes a message shows; longer ones end in "...".
inline constexpr std::size_t shown_bytes = 40;

// bytes as printable ASCII: a backslash as \\, NUL as \0, tab, line feed and carriage return as
// \t, \n, \r, every other byte below 32 or above 126 as \xHH; more than `most` bytes are cut
// there and end in "...".
std::string printable(std::string_view bytes, std::size_t most = shown_bytes);

// The longest stretch of a file's name a message shows: the name is what the user must find.
inline constexpr std::size_t shown_name_bytes = 200;

// printable(bytes) between double quotes, with a double quote inside written \" so that the
// quoted text ends where it seems to. Every name or word a message quotes goes through here.
std::string quoted(std::string_view bytes, std::size_t most = shown_bytes);

// A file's name, quoted: quoted(name, shown_name_bytes).
std::string quotedName(std::string_view name);

// A number as the user would write it ("%g": 0.5, 1e+30).
std::string shortNumber(double v);
// A float as %g writes it, with as many more digits as it takes to read back as the same float:
// a value refused at a limit never shows as one within it.
std::string floatNumber(float v);

// n and the noun, singular or plural: "1 glider", "3 gliders".
std::string count(long n, const char* one, const char* many);

class messages {
public:
    // to: where messages go; file: the variable file's name as given (shown printable).
    messages(std::FILE* to, std::string_view file);

    // Writes "dla: " and text as one line; a byte in text that is still not printable is
    // escaped, so that the line stays one line whatever text holds.
    void say(std::string_view text) const;
    // About the variable file as a whole.
    void inFile(std::string_view text) const;
    // About one line of it; a line of 0 is unknown.
    void atLine(int line, std::string_view text) const;

    // A warning: "warning: " and text, said at once (at line, as atLine; -1 for no place), and
    // kept in brief for the closing summary.
    void warn(int line, std::string_view text, std::string brief);
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    std::FILE* to_;
    std::string file_;
    std::vector<std::string> warnings_;
};

}  // namespace dla
