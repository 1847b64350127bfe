#include "view.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "view_bundle.h"

namespace dla {

namespace {

const char* const base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A JSON string that cannot end the script element holding it: "<" is written as \u003c.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || ch == '<' || byte == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// The shortest form that reads back as the same float; JSON has no infinity, so 0 for one.
void appendJsonNumber(std::string& out, float v) {
    if (!std::isfinite(v)) v = 0;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

void appendJsonTriple(std::string& out, particle p) {
    out += '[';
    appendJsonNumber(out, p.x);
    out += ',';
    appendJsonNumber(out, p.y);
    out += ',';
    appendJsonNumber(out, p.z);
    out += ']';
}

bool startsWithWord(std::string_view& text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    text.remove_prefix(word.size());
    return true;
}

void skipSpaces(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

bool readFloat(std::string_view& text, float& v) {
    skipSpaces(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    skipSpaces(text);
    return true;
}

struct named_colour {
    const char* name;
    float r, g, b;
};
// The plain colours of colors.inc that a background names most.
constexpr named_colour named_colours[] = {
    {"white", 1, 1, 1}, {"black", 0, 0, 0},  {"red", 1, 0, 0},     {"green", 0, 1, 0},
    {"blue", 0, 0, 1},  {"yellow", 1, 1, 0}, {"cyan", 0, 1, 1},    {"magenta", 1, 0, 1},
};

}  // namespace

bool plainColour(std::string_view style, float rgb[3]) {
    skipSpaces(style);
    const bool named = startsWithWord(style, "colour") || startsWithWord(style, "color");
    skipSpaces(style);
    if (startsWithWord(style, "rgb")) {
        skipSpaces(style);
        if (style.empty() || style.front() != '<') return false;
        style.remove_prefix(1);
        for (int i = 0; i < 3; ++i) {
            if (!readFloat(style, rgb[i])) return false;
            const char expected = i < 2 ? ',' : '>';
            if (style.empty() || style.front() != expected) return false;
            style.remove_prefix(1);
        }
        skipSpaces(style);
        return style.empty();
    }
    if (!named) return false;
    std::string name;
    for (const char ch : style) name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    for (const named_colour& c : named_colours) {
        if (name == c.name) {
            rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
            return true;
        }
    }
    // Gray05 to Gray95 and their Grey spellings, in steps of 5.
    if (name.size() == 6 && (name.starts_with("gray") || name.starts_with("grey")) &&
        std::isdigit(static_cast<unsigned char>(name[4])) && std::isdigit(static_cast<unsigned char>(name[5]))) {
        const int n = (name[4] - '0') * 10 + (name[5] - '0');
        if (n == 0 || n % 5 != 0) return false;
        rgb[0] = rgb[1] = rgb[2] = static_cast<float>(n) / 100.0f;
        return true;
    }
    return false;
}

bool pigmentColour(std::string_view style, float rgb[3]) {
    if (plainColour(style, rgb)) return true;
    const std::size_t at = style.find("pigment");
    if (at == std::string_view::npos) return false;
    std::string_view rest = style.substr(at + std::strlen("pigment"));
    skipSpaces(rest);
    if (rest.empty() || rest.front() != '{') return false;
    const std::size_t end = rest.find('}');
    return end != std::string_view::npos && plainColour(rest.substr(1, end - 1), rgb);
}

std::string pageHead(const view_setup& setup, std::string_view script, std::string_view script_sha256) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        // The page fetches nothing: everything it shows is in it. The one script that may run is
        // named by its hash, so that nothing else in the page could run even if it got past the
        // escaping (the other script elements are data, which no policy runs).
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-" +
        std::string(script_sha256) +
        "'; style-src 'unsafe-inline'; img-src data:\">\n"
        "<title>dla</title>\n"
        "<script type=\"application/json\" id=\"dla-run\">{\"scene\":";
    appendJsonString(out, setup.scene);
    out += ",\"varfile\":";
    appendJsonString(out, setup.varfile);
    out += ",\"planned\":" + std::to_string(setup.planned);
    out += ",\"camera\":";
    appendJsonTriple(out, setup.camera);
    out += ",\"focus\":";
    appendJsonTriple(out, setup.focus);
    out += ",\"light\":";
    appendJsonTriple(out, setup.light);
    out += ",\"background\":";
    float rgb[3];
    if (plainColour(setup.background, rgb))
        appendJsonTriple(out, particle(rgb[0], rgb[1], rgb[2]));
    else
        out += "null";
    out += ",\"backgroundStyle\":";
    appendJsonString(out, setup.background);
    // The page's plain colour is the scene's own for the gliders' spheres, where that is plain.
    out += ",\"plain\":";
    if (pigmentColour(setup.sphere_style, rgb))
        appendJsonTriple(out, particle(rgb[0], rgb[1], rgb[2]));
    else
        out += "null";
    out += ",\"model\":";
    appendJsonString(out, setup.model);
    out += "}</script>\n";
    // A module script runs once the whole page has been read, particles and all.
    out += "<script type=\"module\">";
    out += script;
    out += "</script>\n</head>\n<body>\n<script type=\"text/x-dla-particles\" id=\"dla-particles\">";
    return out;
}

std::string pageTail(int64_t particles) {
    return "</script>\n<script type=\"application/json\" id=\"dla-end\">{\"particles\":" + std::to_string(particles) +
           "}</script>\n</body>\n</html>\n";
}

void appendRecord(std::string& out, particle p, int32_t neighbours, bool seed) {
    unsigned char bytes[15];
    int at = 0;
    for (const float v : {p.x, p.y, p.z}) {
        const auto bits = std::bit_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) bytes[at++] = static_cast<unsigned char>(bits >> shift);
    }
    const auto n = static_cast<uint16_t>(std::clamp(neighbours, 0, 65535));
    bytes[at++] = static_cast<unsigned char>(n & 0xff);
    bytes[at++] = static_cast<unsigned char>(n >> 8);
    bytes[at++] = seed ? 0 : 1;
    for (int i = 0; i < 15; i += 3) {
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += base64_digits[(group >> shift) & 63];
    }
}

view_writer::view_writer(const std::string& name) : file_(name, "page file") {}

std::string view_writer::refusal(const std::string& varfile, const std::string& scene,
                                 const std::string& points) const {
    if (!file_.isWanted()) return "";
    const std::string quoted = quotedName(file_.name());
    if (const view_bundle bundle = viewBundle(); bundle.script.empty())
        return std::string("--view cannot write ") + quoted + ": this dla was built without the page's script, since " +
               bundle.missing + "; install Node.js and npm (Debian: apt-get install nodejs npm) and build dla again";
    if (!nameEndsIn(file_.name(), ".html") && !nameEndsIn(file_.name(), ".htm"))
        return "the page file " + quoted + " must end in .html, so that a browser opens it as a page";
    if (!file_.isOpen())
        return "cannot write the page file " + quoted + ": " + file_.openError() +
               "; check that its folder exists and may be written, or name another file";
    if (file_.isSameFileAs(varfile))
        return "the page file " + quoted + " is the variable file itself, which writing it would destroy; name another file";
    if (file_.isSameFileAs(scene)) return "the page file " + quoted + " is the scene file too; give them different names";
    if (!points.empty() && file_.isSameFileAs(points))
        return "the page file " + quoted + " is the points file too; give them different names";
    return "";
}

void view_writer::begin(const view_setup& setup, LList<particle>& cluster) {
    std::vector<particle> seeds;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
    std::reverse(seeds.begin(), seeds.end());
    head_ = pageHead(setup, viewBundle().script, viewBundle().script_sha256);
    for (const particle& p : seeds) appendRecord(head_, p, 0, true);
    particles_ = static_cast<int64_t>(seeds.size());
}

void view_writer::start() {
    if (started_) return;
    started_ = true;
    file_.begin();
    file_.append(head_);
    head_ = std::string();
}

void view_writer::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    (void)count, (void)totals;
    start();
    record_.clear();
    appendRecord(record_, glider, adjacent.size, false);
    file_.append(record_);
    ++particles_;
}

void view_writer::finish() {
    start();
    file_.append(pageTail(particles_));
}

}  // namespace dla
