// What the tests share: files, scratch folders, console capture, runs of the built program,
// list items, particle comparison and printers.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <concepts>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "drawrules.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"

namespace dla_test {

// Whether this build runs under AddressSanitizer, which reserves far more address space than the
// memory limits of the out-of-memory tests allow.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

struct program_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder, removed with the object unless keep is
// set (to look at what a failed test left).
struct scratch_dir {
    std::filesystem::path path;
    bool keep = false;
    scratch_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dla-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
        path = pattern;
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir() {
        std::error_code ignored;
        if (!keep) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// A console for a construction loop: a temporary file, and what was written to it.
class console_capture {
public:
    console_capture() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("no temporary file for the console");
    }
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;
    ~console_capture() { std::fclose(file_); }
    std::FILE* file() const { return file_; }
    // Everything written so far.
    std::string text() const {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
        return out;
    }

private:
    std::FILE* file_;
};

struct run_options {
    long long file_size_limit = -1;      // RLIMIT_FSIZE in bytes for the program, or none
    long long address_space_limit = -1;  // RLIMIT_AS in bytes for the program, or none
    bool close_stdin = false, close_stdout = false, close_stderr = false;  // started with them closed
};

// A program started in folder cwd, stdin from /dev/null, its output captured in files there.
struct started_program {
    pid_t pid = -1;
    std::filesystem::path out_path, err_path;

    // Waits for the end and collects what the program printed.
    program_result finish() {
        program_result result;
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.out = readAll(out_path);
        result.err = readAll(err_path);
        std::filesystem::remove(out_path);
        std::filesystem::remove(err_path);
        return result;
    }
};

inline started_program startProgram(const std::string& binary, const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd, const run_options& options = {}) {
    started_program started;
    started.out_path = cwd / ".stdout";
    started.err_path = cwd / ".stderr";
    started.pid = fork();
    if (started.pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "r", stdin) || !freopen(started.out_path.c_str(), "w", stdout) ||
            !freopen(started.err_path.c_str(), "w", stderr))
            _exit(127);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (options.address_space_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                               static_cast<rlim_t>(options.address_space_limit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        if (options.close_stdin) close(0);
        if (options.close_stdout) close(1);
        if (options.close_stderr) close(2);
        // Signals the test runner was started to ignore would be ignored by the program too.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return started;
}

// Runs binary with args in folder cwd, stdin from /dev/null.
inline program_result runProgram(const std::string& binary, const std::vector<std::string>& args,
                                 const std::filesystem::path& cwd, const run_options& options = {}) {
    return startProgram(binary, args, cwd, options).finish();
}

// Waits, up to ten seconds, until file holds at least bytes bytes (a running program's output).
inline void waitForBytes(const std::filesystem::path& file, std::uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto size = [&] {
        std::error_code missing;
        const auto n = std::filesystem::file_size(file, missing);
        return missing ? 0 : n;
    };
    while (size() < bytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The lines of a text, each without its newline; a last line without one is kept as it is.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The length of the number that text starts with, in the form "%g" writes a finite float:
// -?D+(.D+)?(e[+-]DD+)?, or 0 when it starts with none.
inline size_t numberAt(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (digits() == 0) return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return 0;
    }
    if (i < text.size() && text[i] == 'e') {
        ++i;
        if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return 0;
        ++i;
        if (digits() < 2) return 0;
    }
    return i;
}

// Whether line has the form of pattern, in which each '#' stands for one number; the numbers
// found are appended to numbers when it is given.
inline bool matchesForm(std::string_view line, std::string_view pattern, std::vector<std::string>* numbers = nullptr) {
    size_t at = 0;
    for (char p : pattern) {
        if (p == '#') {
            const size_t n = numberAt(line.substr(at));
            if (n == 0) return false;
            if (numbers) numbers->emplace_back(line.substr(at, n));
            at += n;
        } else {
            if (at >= line.size() || line[at] != p) return false;
            ++at;
        }
    }
    return at == line.size();
}

// The console line that follows the parse.
inline const std::string parse_line = "Parse complete.  Beginning construction.\n";

// The parse line and the count lines 1 to n.
inline std::string expectedConsole(int n) {
    std::string s = parse_line;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return s;
}

// A list's items in traversal order, for comparing lists in tests.
template <typename T>
std::vector<T> items(dla::LList<T>& list) {
    std::vector<T> out;
    for (dla::LListIter<T> it(list); !it.atEnd(); it.step()) out.push_back(it.item());
    return out;
}

// A query's list, or none: no items.
template <typename T>
std::vector<T> items(dla::LList<T>* list) {
    return list == nullptr ? std::vector<T>{} : items(*list);
}

// What the in-process runs begin with: the seeds as the cluster, and two rules for a particle
// that joins with when neighbours or more: a sphere, then a cylinder from the first to the second.
inline void startRun(const std::vector<dla::particle>& seeds, int when, dla::LList<dla::particle>& cluster,
                     dla::LList<dla::drawrule>& rules) {
    for (const dla::particle& p : seeds) cluster.insert(p, false);
    dla::drawrule r{};
    r.when = when;
    r.type = 's';
    r.radius = 0.5f;
    rules.insert(r, false);
    r.type = 'c';
    r.order[0] = 0;
    r.order[1] = 1;
    rules.insert(r, false);
}

// What a run of the program hears of each join, for the construction loops run in a test: the
// count line to console (none when null), the rules' lines in scene, then also when given.
struct join_writers : dla::observer_list {
    join_writers(dla::povout& scene, dla::LList<dla::drawrule>& rules, std::FILE* console,
                 dla::run_observer* also = nullptr)
        : counts(console), drawing(scene, rules) {
        add(counts);
        add(drawing);
        if (also != nullptr) add(*also);
    }
    dla::count_lines counts;
    dla::rule_drawing drawing;
};

// The same three floats, bit for bit: 0 and -0 differ, and a NaN equals the same NaN.
inline bool sameBits(const dla::particle& a, const dla::particle& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}

// A case of a table of cases as a failed assertion shows it: by its name, not its bytes. A test
// file brings it in beside its case structs with `using dla_test::PrintTo;`.
template <typename Case>
    requires requires(const Case& c) {
        { c.name } -> std::convertible_to<std::string_view>;
    }
void PrintTo(const Case& c, std::ostream* os) {
    *os << std::string_view(c.name);
}

// A parameterized test's name from its case's name field.
struct case_name {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

// The test hook that holds a run at its first join: the name of a FIFO it opens to read there.
inline constexpr const char* hold_variable = "DLA_TEST_HOLD_AT_JOIN";

// A run held at its first join, every output holding that glider, until release().
struct held_run {
    started_program program;
    int writer = -1;

    void release() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
};

inline held_run startHeld(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const run_options& options = {}) {
    const std::filesystem::path pipe = cwd / ".hold";
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::setenv(hold_variable, pipe.c_str(), 1);
    held_run held{startProgram(DLA_BINARY, args, cwd, options)};
    ::unsetenv(hold_variable);
    // The open succeeds once the run has opened the pipe to read: then it is at its first join.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((held.writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(held.writer, 0) << "the run never reached its first join";
    return held;
}

}  // namespace dla_test

namespace dla {

// A particle as a failed assertion shows it, every float exact.
inline void PrintTo(const particle& p, std::ostream* os) {
    char text[96];
    std::snprintf(text, sizeof text, "<%a, %a, %a>", static_cast<double>(p.x), static_cast<double>(p.y),
                  static_cast<double>(p.z));
    *os << text;
}

}  // namespace dla
