// A file the run writes besides the scene (the points, the statistics), named before the run
// starts: opened without truncating, so that a run refused later leaves an existing file as it
// was, and emptied only when the run begins.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dla {

// Thrown when a write to an output file fails; what() is the whole message, without "dla: ".
struct output_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file name for a message: in double quotes, with a quote, a backslash and every byte that is
// not printable ASCII written as an escape (\", \\, \n, \xHH), so that the message stays one line.
std::string quotedName(const std::string& name);

class output_file {
public:
    // what names the file in messages ("points file"). An empty name opens nothing: the file
    // is not wanted, and every operation but isWanted() is then never called.
    output_file(std::string name, std::string what);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    bool isWanted() const { return !name_.empty(); }
    bool isOpen() const { return fd_ >= 0; }
    const std::string& openError() const { return open_error_; }
    const std::string& name() const { return name_; }
    // Whether the file named other is this very file (the scene, the variable file).
    bool isSameFileAs(const std::string& other) const;
    // Whether offsets can be written again (false for a pipe or a terminal).
    bool isSeekable() const;

    // Empties the file: from here on it is the run's, and stays when the run fails.
    void begin();
    // Writes text, complete lines, in one go; on failure takes back any part of it that got
    // through and throws output_write_error, after which nothing more is written.
    void append(const std::string& text);
    // Writes text over bytes already written at offset, which must stay the same length.
    void overwrite(int64_t offset, const std::string& text);
    int64_t size() const { return written_; }
    // Writes parts one after another from the start and cuts the file after them: the whole file
    // anew. Only write(2)-like calls, so that a signal handler may call it; false when it fails
    // (errno says why), and then the file may hold a mix of old and new bytes.
    bool replaceQuietly(const std::string_view* parts, size_t count) noexcept;
    // The same, throwing output_write_error when it fails.
    void replace(const std::string_view* parts, size_t count);

private:
    [[noreturn]] void fail(const char* reason);

    std::string name_, what_;
    int fd_ = -1;
    bool created_ = false;  // the file did not exist before the run
    bool begun_ = false;
    bool failed_ = false;
    int64_t written_ = 0;
    std::string open_error_;
};

}  // namespace dla
