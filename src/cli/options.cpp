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

bool endsWithJson(std::string_view name) {
    if (name.size() < 5) return false;
    std::string end(name.substr(name.size() - 5));
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return end == ".json";
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, options& o, std::string& error) {
    auto takeFile = [&](std::string_view name) {
        if (o.varfile_given) {
            o.ignored.emplace_back(name);
            return;
        }
        o.varfile = std::string(name);
        o.varfile_given = true;
    };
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
        // A short option's value: the rest of the argument (-n500), or the next argument.
        auto shortValue = [&](std::string_view name, std::string& value) {
            if (arg.size() > name.size()) {
                value = std::string(arg.substr(name.size()));
                return true;
            }
            return valueOf(name, value);
        };
        auto isShort = [&](std::string_view name) { return arg.substr(0, name.size()) == name; };
        if (arg == "--") {
            for (++i; i < argc; ++i) takeFile(argv[i]);
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            takeFile(arg);  // "-" alone is a file: standard input
            continue;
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
            // --stats takes its file only after "=": a JSON name after it is that file, mistyped,
            // and reading it as the variable file would fail far from the cause.
            if (i + 1 < argc && endsWithJson(argv[i + 1])) {
                error = "--stats takes its file only after \"=\", so " + quotedName(argv[i + 1]) +
                        " would be read as the variable file; write --stats=" + printable(argv[i + 1], shown_name_bytes);
                return false;
            }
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
        } else if (isShort("-n") || isShort("-o")) {
            const std::string name(arg.substr(0, 2));
            std::string value;
            if (!shortValue(name, value)) return false;
            o.overrides.push_back(makeOverride(name, value));
        } else if (is("--randomize") || is("--set")) {
            const std::string name = is("--set") ? "--set" : "--randomize";
            std::string value;
            if (!valueOf(name, value)) return false;
            o.overrides.push_back(makeOverride(name, value));
        } else {
            error = "unknown option " + quoted(arg);
            return false;
        }
    }
    return true;
}

}  // namespace dla
