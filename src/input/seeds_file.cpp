#include "seeds_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "messages.h"
#include "word_reader.h"

namespace dla {

namespace {

bool endsIn(std::string_view name, std::string_view end) {
    if (name.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = name[name.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A CSV field without the double quotes around it.
std::string_view unquoted(std::string_view s) {
    s = trimmed(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trimmed(s.substr(1, s.size() - 2));
    return s;
}

std::vector<std::string_view> split(std::string_view line, char gap) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t at = line.find(gap, from);
        fields.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return fields;
        from = at + 1;
    }
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    word_reader r(line);
    for (std::string_view w; r.word(w) == word_read::ok;) out.push_back(w);
    return out;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The file's lines, each with its number, a carriage return before the line feed dropped.
struct numbered_line {
    int number;
    std::string_view text;
};
std::vector<numbered_line> linesOf(std::string_view bytes) {
    std::vector<numbered_line> lines;
    int number = 1;
    for (std::size_t from = 0; from < bytes.size(); ++number) {
        std::size_t at = bytes.find('\n', from);
        if (at == std::string_view::npos) at = bytes.size();
        std::string_view line = bytes.substr(from, at - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({number, line});
        from = at + 1;
    }
    return lines;
}

// Builds the keywords, and says why a value or a row is refused.
class seed_writer {
public:
    seed_writer(std::string& keywords, seeds_refusal& refusal) : keywords_(keywords), refusal_(refusal) {}

    // Whether value is one the variable file reads whole as a float within its range.
    bool isNumber(int line, std::string_view value) {
        word_reader r(value);
        float f = 0;
        if (value.empty() || r.floating(f) != word_read::ok || r.pos() != value.size())
            return refuse(line, (value.empty() ? std::string("an empty value") : quoted(value)) +
                                    " is not a number; give x, y and z as numbers, as in 1.5 or -2e3");
        if (!std::isfinite(f))
            return refuse(line, quoted(value) + " lies beyond the range of a float (about 3.4e38); give a smaller number");
        return true;
    }

    bool add(int line, std::string_view x, std::string_view y, std::string_view z) {
        if (!isNumber(line, x) || !isNumber(line, y) || !isNumber(line, z)) return false;
        keywords_.append("seed ").append(x).append(" ").append(y).append(" ").append(z).append("\n");
        ++points_;
        return true;
    }

    bool refuse(int line, std::string why) {
        refusal_ = {line, std::move(why)};
        return false;
    }

    // The end of a file read whole: one that gave no point is refused.
    bool done(const char* what) {
        if (points_ > 0) return true;
        return refuse(0, std::string("the seeds file holds no point; ") + what);
    }

private:
    std::string& keywords_;
    seeds_refusal& refusal_;
    long points_ = 0;
};

bool fromCsv(const std::vector<numbered_line>& lines, seed_writer& out) {
    std::size_t first = 0;
    while (first < lines.size() && trimmed(lines[first].text).empty()) ++first;
    if (first == lines.size()) return out.done("give a header line x,y,z and a row for each seed");
    const numbered_line& header = lines[first];
    const std::vector<std::string_view> names = split(header.text, ',');
    std::size_t column[3] = {names.size(), names.size(), names.size()};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = lowerCase(unquoted(names[i]));
        for (int axis = 0; axis < 3; ++axis)
            if (name == std::string(1, static_cast<char>('x' + axis)) && column[axis] == names.size()) column[axis] = i;
    }
    std::size_t from = first + 1;
    if (column[0] == names.size() || column[1] == names.size() || column[2] == names.size()) {
        // No header: three numbers a row, taken as x, y and z.
        if (names.size() != 3 || !out.isNumber(header.number, unquoted(names[0])) ||
            !out.isNumber(header.number, unquoted(names[1])) || !out.isNumber(header.number, unquoted(names[2])))
            return out.refuse(header.number, "the header " + quoted(header.text) +
                                                 " names no columns x, y and z; name them so in the first line,"
                                                 " or give three numbers a row");
        column[0] = 0, column[1] = 1, column[2] = 2;
        from = first;
    }
    const std::size_t needed = std::max({column[0], column[1], column[2]}) + 1;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (trimmed(lines[i].text).empty()) continue;
        const std::vector<std::string_view> fields = split(lines[i].text, ',');
        if (fields.size() < needed)
            return out.refuse(lines[i].number, "the row has " + count(static_cast<long>(fields.size()), "field", "fields") +
                                                   ", too few for the columns x, y and z; give each row every column");
        if (!out.add(lines[i].number, unquoted(fields[column[0]]), unquoted(fields[column[1]]),
                     unquoted(fields[column[2]])))
            return false;
    }
    return out.done("give a row for each seed after the header");
}

bool fromPly(const std::vector<numbered_line>& lines, seed_writer& out) {
    if (lines.empty() || trimmed(lines[0].text) != "ply")
        return out.refuse(1, "a PLY file begins with the line \"ply\"; give an ASCII PLY file, or a name that does"
                             " not end in .ply for plain \"x y z\" lines");
    struct element {
        std::string name;
        long count = 0;
        std::vector<std::string> properties;
        bool has_list = false;
    };
    std::vector<element> elements;
    std::size_t i = 1;
    bool ended = false;
    for (; i < lines.size() && !ended; ++i) {
        const std::vector<std::string_view> w = words(lines[i].text);
        const int number = lines[i].number;
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header") {
            ended = true;
        } else if (w[0] == "format") {
            if (w.size() < 2 || w[1] != "ascii")
                return out.refuse(number, "the PLY file is " + (w.size() < 2 ? std::string("of no format") : quoted(w[1])) +
                                              "; dla reads ASCII PLY (format ascii 1.0): save it as ASCII");
        } else if (w[0] == "element" && w.size() == 3) {
            long n = -1;
            const std::string text(w[2]);
            char* end = nullptr;
            errno = 0;
            n = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || n < 0 || errno != 0)
                return out.refuse(number, "the element's count " + quoted(w[2]) + " is not a whole number");
            elements.push_back({std::string(w[1]), n, {}, false});
        } else if (w[0] == "property" && !elements.empty() && w.size() >= 3) {
            if (w[1] == "list") elements.back().has_list = true;
            elements.back().properties.emplace_back(w.back());
        } else {
            return out.refuse(number, quoted(lines[i].text) + " is no line of a PLY header");
        }
    }
    if (!ended) return out.refuse(0, "the PLY header has no end_header line; give a whole PLY file");
    std::size_t skip = 0;  // the rows of the elements before the vertices, a line each
    for (const element& e : elements) {
        if (e.name != "vertex") {
            skip += static_cast<std::size_t>(e.count);
            continue;
        }
        std::size_t column[3] = {e.properties.size(), e.properties.size(), e.properties.size()};
        for (std::size_t p = 0; p < e.properties.size(); ++p)
            for (int axis = 0; axis < 3; ++axis)
                if (e.properties[p] == std::string(1, static_cast<char>('x' + axis))) column[axis] = p;
        if (column[0] == e.properties.size() || column[1] == e.properties.size() || column[2] == e.properties.size())
            return out.refuse(0, "the PLY file's vertices have no properties x, y and z");
        if (e.has_list) return out.refuse(0, "the PLY file's vertices hold a list property, which dla does not read");
        long read = 0;
        for (; i < lines.size() && read < e.count; ++i) {
            if (trimmed(lines[i].text).empty()) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            const std::vector<std::string_view> w = words(lines[i].text);
            if (w.size() != e.properties.size())
                return out.refuse(lines[i].number, "the vertex has " + count(static_cast<long>(w.size()), "value", "values") +
                                                       ", but the header gives it " +
                                                       count(static_cast<long>(e.properties.size()), "property", "properties"));
            if (!out.add(lines[i].number, w[column[0]], w[column[1]], w[column[2]])) return false;
            ++read;
        }
        if (read < e.count)
            return out.refuse(0, "the file ends after " + std::to_string(read) + " of the " + std::to_string(e.count) +
                                     " vertices its header counts; give a whole PLY file");
        return out.done("its header counts no vertex");
    }
    return out.refuse(0, "the PLY file has no vertex element");
}

bool fromObj(const std::vector<numbered_line>& lines, seed_writer& out) {
    for (const numbered_line& line : lines) {
        const std::vector<std::string_view> w = words(line.text);
        if (w.empty() || w[0] != "v") continue;  // faces, lines, normals and the rest are not points
        if (w.size() < 4)
            return out.refuse(line.number, "the vertex has " + count(static_cast<long>(w.size() - 1), "value", "values") +
                                               "; give x, y and z");
        if (!out.add(line.number, w[1], w[2], w[3])) return false;
    }
    return out.done("give a line \"v x y z\" for each seed");
}

bool fromPlain(const std::vector<numbered_line>& lines, seed_writer& out) {
    for (const numbered_line& line : lines) {
        const std::vector<std::string_view> w = words(line.text);
        if (w.empty() || w[0].front() == '#') continue;
        if (w.size() != 3)
            return out.refuse(line.number, "the line has " + count(static_cast<long>(w.size()), "word", "words") +
                                               "; give each seed as a line \"x y z\"");
        if (!out.add(line.number, w[0], w[1], w[2])) return false;
    }
    return out.done("give each seed as a line \"x y z\"");
}

}  // namespace

seeds_format seedsFormatFor(std::string_view name) {
    if (endsIn(name, ".csv")) return seeds_format::csv;
    if (endsIn(name, ".ply")) return seeds_format::ply;
    if (endsIn(name, ".obj")) return seeds_format::obj;
    return seeds_format::plain;
}

bool seedKeywords(std::string_view bytes, seeds_format format, std::string& keywords, seeds_refusal& refusal) {
    keywords.clear();
    seed_writer out(keywords, refusal);
    const std::vector<numbered_line> lines = linesOf(bytes);
    switch (format) {
        case seeds_format::csv:
            return fromCsv(lines, out);
        case seeds_format::ply:
            return fromPly(lines, out);
        case seeds_format::obj:
            return fromObj(lines, out);
        case seeds_format::plain:
            return fromPlain(lines, out);
    }
    return false;
}

seeds_read readSeedsFile(const std::string& name, std::string& keywords, seeds_refusal& refusal,
                         std::size_t size_limit) {
    std::error_code e;
    if (std::filesystem::is_directory(name, e)) {
        refusal = {0, "it is a folder, not a file"};
        return seeds_read::unreadable;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        refusal = {0, std::strerror(errno)};
        return seeds_read::unreadable;
    }
    std::string bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        // A device or pipe without end is cut off here.
        if (bytes.size() + n > size_limit) {
            refusal = {0, "the seeds file holds more than " + std::to_string(size_limit >> 20) +
                              " MiB, the most dla reads, as for a variable file; give fewer points"};
            return seeds_read::refused;
        }
        bytes.append(buffer, n);
    }
    if (in.bad()) {
        refusal = {0, "reading it failed"};
        return seeds_read::unreadable;
    }
    return seedKeywords(bytes, seedsFormatFor(name), keywords, refusal) ? seeds_read::ok : seeds_read::refused;
}

}  // namespace dla
