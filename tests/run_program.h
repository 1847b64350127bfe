// Runs the built program in a scratch folder and captures what it printed and wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Runs binary with args in folder cwd, stdin from /dev/null.
inline program_result runProgram(const std::string& binary, const std::vector<std::string>& args,
                                 const std::filesystem::path& cwd) {
    program_result result;
    const auto out_path = cwd / ".stdout", err_path = cwd / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "r", stdin) || !freopen(out_path.c_str(), "w", stdout) ||
            !freopen(err_path.c_str(), "w", stderr))
            _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readAll(out_path);
    result.err = readAll(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

// "Parse complete.  Beginning construction." and the count lines 1 to n.
inline std::string expectedConsole(int n) {
    std::string s = "Parse complete.  Beginning construction.\n";
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return s;
}

}  // namespace dla_test
