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

// The arguments one by one, and the value of the option at hand.
class arguments {
public:
    arguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
    bool more() const { return i_ < argc_; }
    void next() { ++i_; }
    std::string_view arg() const { return argv_[i_]; }
    // The argument after this one, or "" when there is none.
    std::string_view following() const { return i_ + 1 < argc_ ? argv_[i_ + 1] : ""; }

    // Whether this is the long option name, alone or as name=value.
    bool is(std::string_view name) const {
        const std::string_view a = arg();
        return a == name || (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=');
    }
    // Whether this is the short option name, alone or with its value joined (-n500).
    bool isShort(std::string_view name) const { return arg().substr(0, name.size()) == name; }

    // A long option's value: the rest of the argument after "=", or the next argument.
    bool value(std::string_view name, std::string& out, std::string& error) {
        const std::string_view a = arg();
        if (a.size() > name.size() && a[name.size()] == '=') {
            out = std::string(a.substr(name.size() + 1));
            return true;
        }
        if (i_ + 1 >= argc_) {
            error = "the option " + std::string(name) + " needs a value";
            return false;
        }
        out = argv_[++i_];
        return true;
    }
    // A short option's value: the rest of the argument (-n500), or the next argument.
    bool shortValue(std::string_view name, std::string& out, std::string& error) {
        if (arg().size() > name.size()) {
            out = std::string(arg().substr(name.size()));
            return true;
        }
        return value(name, out, error);
    }
    // A long option's value that names a file, which may not be empty.
    bool fileValue(std::string_view name, std::string& out, std::string& error) {
        if (!value(name, out, error)) return false;
        if (!out.empty()) return true;
        error = "the option " + std::string(name) + " needs a file name";
        return false;
    }

private:
    int argc_;
    const char* const* argv_;
    int i_ = 1;
};

enum class option_read { go_on, done, refused };

option_read readStats(arguments& a, options& o, std::string& error) {
    o.stats = true;
    if (a.arg() == "--stats") {
        // --stats takes its file only after "=": a JSON name after it is that file, mistyped,
        // and reading it as the variable file would fail far from the cause.
        const std::string_view next = a.following();
        if (!endsWithJson(next)) return option_read::go_on;
        error = "--stats takes its file only after \"=\", so " + quotedName(next) +
                " would be read as the variable file; write --stats=" + printable(next, shown_name_bytes);
        return option_read::refused;
    }
    o.stats_file = std::string(a.arg().substr(std::strlen("--stats=")));
    if (!o.stats_file.empty()) return option_read::go_on;
    error = "the option --stats= needs a file name";
    return option_read::refused;
}

option_read readThreadsOption(arguments& a, options& o, std::string& error) {
    std::string value;
    if (a.arg().size() > 2 && a.isShort("-j"))
        value = std::string(a.arg().substr(2));
    else if (!a.value(a.arg() == "-j" ? "-j" : "--threads", value, error))
        return option_read::refused;
    if (readThreads(value, o.threads)) return option_read::go_on;
    error = "the number of threads must be a whole number from 1 to " + std::to_string(max_threads);
    return option_read::refused;
}

option_read readModel(arguments& a, options& o, std::string& error) {
    std::string value;
    if (!a.value("--model", value, error)) return option_read::refused;
    if (value == "exact" || value == "jumps") {
        o.jumps = value == "jumps";
        return option_read::go_on;
    }
    error = "the model " + quoted(value) + " is not one of exact (every step) and jumps (jumps far from the cluster)";
    return option_read::refused;
}

// -n, -o, --randomize and --set: a setting of the variable file's, kept in order.
option_read readOverride(arguments& a, options& o, std::string& error) {
    const bool short_form = a.isShort("-n") || a.isShort("-o");
    const std::string name = short_form ? std::string(a.arg().substr(0, 2)) : a.is("--set") ? "--set" : "--randomize";
    std::string value;
    if (!(short_form ? a.shortValue(name, value, error) : a.value(name, value, error))) return option_read::refused;
    o.overrides.push_back(makeOverride(name, value));
    return option_read::go_on;
}

// --points and --view: one file each, so that a second one, which would replace the first, is
// refused rather than the first dropped in silence.
option_read readOutputName(arguments& a, std::string_view name, std::string& out, std::string& error) {
    const std::string before = out;
    if (!a.fileValue(name, out, error)) return option_read::refused;
    if (before.empty() || before == out) return option_read::go_on;
    error = std::string(name) + " is given twice, as " + quotedName(before) + " and " + quotedName(out) +
            ", but a run writes one such file; give it once";
    return option_read::refused;
}

// The option at hand.
option_read readOption(arguments& a, options& o, std::string& error) {
    const std::string_view arg = a.arg();
    if (arg == "-h" || arg == "--help") {
        o.help = true;
        return option_read::done;  // the help stands alone: nothing after it is read
    }
    bool* flag = arg == "--version"                ? &o.version
                 : arg == "-q" || arg == "--quiet" ? &o.quiet
                 : arg == "--summary"              ? &o.summary
                                                   : nullptr;
    if (flag != nullptr) {
        *flag = true;
        return option_read::go_on;
    }
    if (a.is("--points")) return readOutputName(a, "--points", o.points_file, error);
    if (a.is("--view")) return readOutputName(a, "--view", o.view_file, error);
    if (a.is("--seeds")) {
        std::string name;
        if (!a.fileValue("--seeds", name, error)) return option_read::refused;
        o.overrides.push_back({"--seeds", name, {}});  // its keywords are read from the file later
        return option_read::go_on;
    }
    if (a.is("--stats")) return readStats(a, o, error);
    if (a.isShort("-j") || a.is("--threads")) return readThreadsOption(a, o, error);
    if (a.is("--model")) return readModel(a, o, error);
    if (a.isShort("-n") || a.isShort("-o") || a.is("--randomize") || a.is("--set")) return readOverride(a, o, error);
    error = "unknown option " + quoted(arg);
    return option_read::refused;
}

void takeFile(options& o, std::string_view name) {
    if (o.varfile_given) {
        o.ignored.emplace_back(name);
        return;
    }
    o.varfile = std::string(name);
    o.varfile_given = true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, options& o, std::string& error) {
    for (arguments a(argc, argv); a.more(); a.next()) {
        const std::string_view arg = a.arg();
        if (arg == "--") {
            for (a.next(); a.more(); a.next()) takeFile(o, a.arg());
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            takeFile(o, arg);  // "-" alone is a file: standard input
            continue;
        }
        switch (readOption(a, o, error)) {
            case option_read::go_on:
                break;
            case option_read::done:
                return true;
            case option_read::refused:
                return false;
        }
    }
    return true;
}

}  // namespace dla
