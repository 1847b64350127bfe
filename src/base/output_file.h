// A file the run writes (the scene, the points, the statistics, and any output added later),
// named before the run starts. Every output is opened through here, so that each gets the same
// promises: opened without truncating, so that a run refused later leaves an existing file as
// it was; locked for one run alone (see scene_lock.h) before anything in it changes; a pipe
// without a reader waited for only after a word to the user; emptied only when the run begins,
// and a file made for a run that never began taken away again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "messages.h"

namespace dla {

// Thrown when a write to an output file fails; what() is the whole message, without "dla: ".
struct output_write_error : std::runtime_error {
    output_write_error(const std::string& what, bool to_standard_output = false)
        : std::runtime_error(what), standard_output(to_standard_output) {}
    bool standard_output;  // the file was standard output
};

// Whether name leads to the file standard output is open on (/dev/stdout, /proc/self/fd/1, or
// the file, pipe or terminal it was sent to), where a second writer's lines would run into the
// first's. A device that takes any number of writers as one (/dev/null) is not counted.
bool leadsToStandardOutput(const std::string& name);

// Whether name ends in ending (lower case, as ".csv"), in any letter case, after at least one
// byte of its own: how an output's name chooses its form.
bool nameEndsIn(std::string_view name, std::string_view ending);

class output_file {
public:
    // what names the file in messages ("points file"). An empty name opens nothing: the file
    // is not wanted, and every operation but isWanted() is then never called. A pipe with no
    // reader is not opened yet: see waitsForReader(). The name "-", and any name that leads to
    // standard output's file, is standard output, written through the one stream.
    output_file(std::string name, std::string what);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    bool isWanted() const { return !name_.empty(); }
    bool isOpen() const { return fd_ >= 0 || waits_for_reader_; }
    const std::string& openError() const { return open_error_; }
    const std::string& name() const { return name_; }
    const std::string& what() const { return what_; }
    int fd() const { return fd_; }
    // Whether the file named other is this very file (the scene, the variable file), under
    // any name.
    bool isSameFileAs(const std::string& other) const;
    // Whether this is standard output (see the constructor).
    bool isStandardOutput() const { return standard_output_; }
    // Whether offsets can be written again (false for a pipe or a terminal).
    bool isSeekable() const { return seekable_; }

    // Takes the lock that keeps every other run off the file; false when another holds it,
    // holder then being its process id (0 when that cannot be told). A file without locks (a
    // device, a pipe) needs none.
    bool lock(long& holder);
    // A pipe that nobody reads yet: opening it waits until someone does.
    bool waitsForReader() const { return waits_for_reader_; }
    // Opens such a pipe, waiting for its reader; false, with openError(), when it cannot.
    bool waitForReader();

    // Empties the file: from here on it is the run's, and stays when the run fails. Once only:
    // a second call does nothing.
    void begin();
    // The same, giving the reason instead of throwing.
    const char* tryBegin();
    bool begun() const { return begun_; }
    // Writes text, complete lines, in one go; on failure takes back any part of it that got
    // through and throws output_write_error, after which nothing more is written.
    void append(const std::string& text);
    // The same, giving the reason instead of throwing (the scene has its own message).
    const char* tryAppend(const std::string& text);
    // Writes text over bytes already written at offset, which must stay the same length.
    void overwrite(int64_t offset, const std::string& text);
    // Puts parts, one after another, in place of everything the file held, whole or not at all:
    // a plain file is written beside it and renamed over it (through a symbolic link, its
    // target), with the file's mode, and the run's lock taken on the new file before the rename,
    // so that a run stopped at any moment, even by SIGKILL or a full disk, leaves the old file or
    // the new one, and no other run finds the name unlocked. Where no file can be made beside it,
    // and for a device or a pipe, the parts are written into the file itself. Throws
    // output_write_error; the file is then as it was.
    void replaceWhole(const std::string_view* parts, size_t count);
    void replaceWhole(const std::string& text) {
        const std::string_view part = text;
        replaceWhole(&part, 1);
    }
    // The same from a signal handler, after a replaceWhole(): only calls a signal handler may
    // make, no message, and false when it fails (the file then as it was). The process must
    // end after it.
    bool replaceWholeQuietly(const std::string_view* parts, size_t count) noexcept;
    int64_t size() const { return written_; }
    // Cuts the file back to size bytes written before, even after a failed write, to take back
    // what a run wrote since; false for a stream (standard output, a pipe, a device), which keeps
    // what it was sent.
    bool takeBackTo(int64_t size) noexcept;

private:
    [[noreturn]] void fail(const char* reason);
    void openFound();
    void openNamed();  // the regular file or other thing name_ leads to
    // Writes parts into the file itself, from its start, and cuts it after them; false with
    // errno when it fails, the file then holding a mix of old and new bytes.
    bool writeInPlace(const std::string_view* parts, size_t count) noexcept;
    // Where replaceWhole() renames to, found once: empty for a file written in place.
    void findTarget();

    std::string name_, what_;
    int fd_ = -1;
    bool created_ = false;  // the file did not exist before the run
    bool locked_ = false;   // this run holds the file's lock (or the file takes none)
    bool waits_for_reader_ = false;
    bool seekable_ = false;
    bool standard_output_ = false;
    bool begun_ = false;
    bool failed_ = false;
    int64_t written_ = 0;
    std::string open_error_;
    bool target_found_ = false;
    std::string target_;            // the real file replaceWhole() renames over
    std::string signal_temporary_;  // the name replaceWholeQuietly() writes beside it
    mode_t mode_ = 0664;
};

}  // namespace dla
