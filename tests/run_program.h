// Runs the built program in a scratch folder and captures what it printed and wrote.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace dla_test {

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

// A fresh folder under the system's temporary folder, removed with the object.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dla-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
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

// "Parse complete.  Beginning construction." and the count lines 1 to n.
inline std::string expectedConsole(int n) {
    std::string s = "Parse complete.  Beginning construction.\n";
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return s;
}

}  // namespace dla_test
