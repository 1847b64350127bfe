#include "options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "messages.h"

namespace dla {

namespace {

bool readThreads(std::string_view text, int& threads) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > max_threads) return false;
    threads = n;
    return true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The value of an option: the rest of the argument after "=", or the next argument.
        auto valueOf = [&](std::string_view name, std::string& value) {
            if (arg.size() > name.size() && arg[name.size()] == '=') {
                value = std::string(arg.substr(name.size() + 1));
                return true;
            }
            if (i + 1 >= argc) {
                error = "the option " + std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto is = [&](std::string_view name) {
            return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                                   arg[name.size()] == '=');
        };
        if (arg == "--") {
            if (i + 1 < argc) {
                o.varfile = argv[i + 1];
                o.varfile_given = true;
            }
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            o.varfile = std::string(arg);
            o.varfile_given = true;
            return true;  // what follows the variable file is ignored
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return true;  // the help stands alone: nothing after it is read
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (is("--points")) {
            if (!valueOf("--points", o.points_file)) return false;
            if (o.points_file.empty()) {
                error = "the option --points needs a file name";
                return false;
            }
        } else if (is("--view")) {
            if (!valueOf("--view", o.view_file)) return false;
            if (o.view_file.empty()) {
                error = "the option --view needs a file name";
                return false;
            }
        } else if (arg == "--summary") {
            o.summary = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (is("--stats")) {
            o.stats = true;
            o.stats_file = std::string(arg.substr(std::strlen("--stats=")));
            if (o.stats_file.empty()) {
                error = "the option --stats= needs a file name";
                return false;
            }
        } else if (arg == "-j" || is("--threads") || (arg.size() > 2 && arg.substr(0, 2) == "-j")) {
            std::string value;
            if (arg.size() > 2 && arg.substr(0, 2) == "-j")
                value = std::string(arg.substr(2));
            else if (!valueOf(arg == "-j" ? "-j" : "--threads", value))
                return false;
            if (!readThreads(value, o.threads)) {
                error = "the number of threads must be a whole number from 1 to " + std::to_string(max_threads);
                return false;
            }
        } else {
            error = "unknown option " + quoted(arg);
            return false;
        }
    }
    return true;
}

}  // namespace dla
