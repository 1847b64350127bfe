// Renders a scene file with the real POV-Ray and says whether it read the scene cleanly and
// whether the image shows anything. Used by every test that hands a scene to POV-Ray.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dla {

struct render_result {
    bool ok = false;       // POV-Ray exited 0 and reported nothing but the allowed notes
    std::string problems;  // what went wrong, in POV-Ray's words where it gave any
    bool blank = true;     // the image is missing or holds a single colour (background only)
};

namespace render_detail {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// POV-Ray wraps its messages to the console width; compare them with whitespace collapsed.
inline std::string collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

// The notes POV-Ray 3.7 gives for every scene that has no #version and no assumed_gamma,
// which this format deliberately leaves out. With +MV3.6 the two become one.
inline std::vector<std::string> allowedNotes(bool as_version_36) {
    if (as_version_36) {
        return {collapse(
            "Parse Warning: assumed_gamma not specified, so gamma_correction is turned off "
            "for compatibility with this pre POV-Ray 3.7 scene. See the documentation for "
            "more details.")};
    }
    return {collapse("Possible Parse Error: assumed_gamma not specified in this POV-Ray 3.7 or later "
                     "scene. Future versions of POV-Ray may consider this a fatal error. To avoid "
                     "this warning, explicitly specify 'assumed_gamma 1.0' in the global_settings "
                     "section. See the documentation for more details."),
            collapse("Parse Warning: This scene had other declarations preceding the first #version "
                     "directive. Please be aware that as of POV-Ray 3.7, unless already specified via "
                     "an INI option, a #version is expected as the first declaration in a scene file. "
                     "If this is not done, POV-Ray may apply compatibility settings to some features "
                     "that are intended to make pre-3.7 scenes render as designed. You are strongly "
                     "encouraged to add a #version statement to the scene to make your intent clear. "
                     "Future versions of POV-Ray may make the presence of a #version mandatory.")};
}

// The header fields of a PPM: whitespace-separated numbers, "#" comments to the end of a line
// (POV-Ray writes some). Returns the offset just past the header, or 0 when it is broken.
inline size_t ppmHeader(const std::string& data, long fields[3]) {
    if (data.compare(0, 2, "P6") != 0) return 0;
    size_t at = 2;
    for (int i = 0; i < 3; ++i) {
        for (;;) {
            if (at >= data.size()) return 0;
            if (data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
                ++at;
            } else {
                break;
            }
        }
        long value = 0;
        size_t digits = 0;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])) && digits < 9) {
            value = value * 10 + (data[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0) return 0;
        fields[i] = value;
    }
    // A single whitespace byte ends the header.
    if (at >= data.size() || !std::isspace(static_cast<unsigned char>(data[at]))) return 0;
    return at + 1;
}

// True when a binary PPM (P6) holds more than one colour; false for a missing or broken file.
inline bool ppmShowsSomething(const std::string& path, std::string& problems) {
    const std::string data = readText(path);
    long fields[3] = {0, 0, 0};
    const size_t start = ppmHeader(data, fields);
    const long width = fields[0], height = fields[1], maxval = fields[2];
    if (start == 0 || width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535) {
        problems += "the image \"" + path + "\" is missing or not a binary PPM\n";
        return false;
    }
    const size_t pixel = maxval < 256 ? 3 : 6;
    const size_t size = pixel * static_cast<size_t>(width) * static_cast<size_t>(height);
    if (data.size() < start + size) {
        problems += "the image \"" + path + "\" is cut short\n";
        return false;
    }
    for (size_t at = start + pixel; at < start + size; at += pixel) {
        if (data.compare(at, pixel, data, start, pixel) != 0) return true;
    }
    return false;
}

inline std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace render_detail

// The POV-Ray on PATH, or "" when there is none.
inline std::string povrayPath() { return render_detail::findOnPath("povray"); }

// Renders pov_path headless into a small PPM in work_dir (which must exist) and checks what
// POV-Ray reported. POV-Ray runs in work_dir with HOME there and an empty user configuration,
// so the user's own settings play no part. With as_version_36 it reads the scene as a 3.6
// scene (+MV3.6), which this format is.
inline render_result renderScene(const std::string& pov_path, const std::string& work_dir,
                                 bool as_version_36 = true, int width = 64, int height = 48) {
    namespace fs = std::filesystem;
    render_result result;
    const std::string povray = povrayPath();
    if (povray.empty()) {
        result.problems = "povray is not on PATH\n";
        return result;
    }
    std::error_code ec;
    const std::string input = fs::absolute(pov_path, ec).string();
    const std::string dir = fs::absolute(work_dir, ec).string();
    fs::create_directories(dir + "/.povray/3.7", ec);
    { std::ofstream conf(dir + "/.povray/3.7/povray.conf", std::ios::trunc); }
    const std::string image = dir + "/render.ppm";
    const std::string warnings = dir + "/render_warnings.txt";
    const std::string fatal = dir + "/render_fatal.txt";
    const std::string console = dir + "/render_console.txt";
    for (const std::string& old : {image, warnings, fatal, console}) fs::remove(old, ec);

    std::vector<std::string> args = {
        "povray",
        "+I" + input,
        "+Orender.ppm",
        "+FP",  // binary PPM, easy to read back
        "+W" + std::to_string(width),
        "+H" + std::to_string(height),
        "-D",   // no display
        "-P",   // no pause at the end
        "-GA",  // nothing on the console ...
        "+GWrender_warnings.txt",  // ... warnings and fatal errors to files instead
        "+GFrender_fatal.txt",
    };
    if (as_version_36) args.push_back("+MV3.6");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        result.problems = std::string("cannot start povray: ") + std::strerror(errno) + "\n";
        return result;
    }
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        FILE* out = std::freopen(console.c_str(), "w", stdout);
        if (out == nullptr || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ::_exit(126);
        ::setenv("HOME", dir.c_str(), 1);
        ::unsetenv("POVINI");
        ::unsetenv("POVRAYOPT");
        ::execv(povray.c_str(), argv.data());
        ::_exit(127);
    }

    // A scene of a few primitives takes a fraction of a second; stop one that hangs.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            result.problems += std::string("waiting for povray failed: ") + std::strerror(errno) + "\n";
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.problems += "povray did not finish within 120 seconds\n";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::string& problems = result.problems;
    const std::string console_text = render_detail::readText(console);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problems += "povray failed (" +
                    (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")\n";
    }
    const std::string fatal_text = render_detail::readText(fatal);
    if (!render_detail::collapse(fatal_text).empty()) problems += fatal_text + "\n";

    // Every warning is a problem but the notes that every scene of this format gets.
    std::string rest = render_detail::collapse(render_detail::readText(warnings));
    for (const std::string& note : render_detail::allowedNotes(as_version_36)) {
        const size_t at = rest.find(note);
        if (at != std::string::npos) rest.erase(at, note.size());
    }
    rest = render_detail::collapse(rest);
    if (!rest.empty()) problems += rest + "\n";

    // With the streams sent to files the console holds only the banner and progress lines.
    std::istringstream lines(console_text);
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("error") != std::string::npos || lower.find("warning") != std::string::npos ||
            lower.find("cannot") != std::string::npos)
            problems += line + "\n";
    }

    result.blank = !render_detail::ppmShowsSomething(image, problems);
    result.ok = problems.empty();
    return result;
}

}  // namespace dla
