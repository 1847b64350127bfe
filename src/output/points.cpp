#include "points.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <vector>

#include "geometry.h"

namespace dla {

namespace {

void appendFloat(std::string& out, float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, int64_t v) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

bool endsWith(const std::string& name, const char* ending) {
    const std::string e = ending;
    if (name.size() <= e.size()) return false;
    return std::equal(e.begin(), e.end(), name.end() - static_cast<std::ptrdiff_t>(e.size()), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

const char* const ply_before_count =
    "ply\n"
    "format ascii 1.0\n"
    "comment dla cluster: seeds first, then gliders in join order\n"
    "comment kind 0 is a seed, 1 a glider; a seed has 0 neighbours and first_neighbour -1\n";

const char* const ply_after_count =
    "property int id\n"
    "property uchar kind\n"
    "property float x\n"
    "property float y\n"
    "property float z\n"
    "property int neighbours\n"
    "property int first_neighbour\n"
    "property float distance\n"
    "end_header\n";

// A count of up to ten digits; the spaces of a comment line before it make up the rest.
constexpr int count_width = 10;

// The terminating signals, held off in this thread while a PLY row and its count are written.
// (A thread that runs alongside must block them itself, so that they reach this one.)
class signals_held {
public:
    signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t old_;
};

}  // namespace

bool pointsFormatFor(const std::string& name, points_format& format) {
    if (endsWith(name, ".csv")) {
        format = points_format::csv;
        return true;
    }
    if (endsWith(name, ".ply")) {
        format = points_format::ply;
        return true;
    }
    return false;
}

void appendPointRow(std::string& out, const point_row& row, points_format format) {
    const bool csv = format == points_format::csv;
    const char gap = csv ? ',' : ' ';
    appendInteger(out, row.id);
    out += gap;
    if (csv)
        out += row.seed ? "seed" : "glider";
    else
        out += row.seed ? '0' : '1';
    for (float v : {row.p.x, row.p.y, row.p.z}) {
        out += gap;
        appendFloat(out, v);
    }
    out += gap;
    appendInteger(out, row.neighbours);
    out += gap;
    appendInteger(out, row.first_neighbour);
    out += gap;
    appendFloat(out, disto(row.p));
    out += '\n';
}

ply_count plyCount(int64_t count) {
    std::string digits;
    appendInteger(digits, count);
    ply_count part;
    part.offset = static_cast<int64_t>(std::char_traits<char>::length(ply_before_count));
    part.text = "comment" + std::string(static_cast<size_t>(count_width + 1) - std::min(digits.size(), size_t{count_width}), ' ') +
                "\nelement vertex " + digits + "\n";
    return part;
}

std::string pointsHeader(points_format format, int64_t count) {
    if (format == points_format::csv) return "id,kind,x,y,z,neighbours,first_neighbour,distance\n";
    return ply_before_count + plyCount(count).text + ply_after_count;
}

points_writer::points_writer(const std::string& name) : file_(name, "points file") {
    // Standard output takes CSV: a PLY's count is written again as the run goes.
    format_known_ = name == "-" || pointsFormatFor(name, format_);
}

std::string points_writer::refusal(const std::string& varfile, const std::string& scene) const {
    if (!file_.isWanted()) return "";
    const std::string quoted = quotedName(file_.name());
    if (!format_known_)
        return "the points file " + quoted +
               " must end in .csv or .ply, which chooses its format (--points - writes CSV to standard output)";
    if (!file_.isOpen())
        return "cannot write the points file " + quoted + ": " + file_.openError() +
               "; check that its folder exists and may be written, or name another file";
    if (file_.isSameFileAs(varfile))
        return "the points file " + quoted + " is the variable file itself, which writing it would destroy; name another file";
    if (file_.isSameFileAs(scene))
        return "the points file " + quoted + " is the scene file too; give them different names";
    if (format_ == points_format::ply && !file_.isSeekable())
        return "the points file " + quoted +
               " is not a plain file, so its PLY vertex count cannot be written as the run goes; name a plain file, or use .csv";
    return "";
}

point_rows::position point_rows::keyOf(particle p) {
    return {std::bit_cast<uint32_t>(p.x + 0.0f), std::bit_cast<uint32_t>(p.y + 0.0f), std::bit_cast<uint32_t>(p.z + 0.0f)};
}

int64_t point_rows::idAt(particle p) const {
    const auto found = ids_.find(keyOf(p));
    return found == ids_.end() ? -1 : found->second;
}

namespace {

std::vector<particle> oldestFirst(LList<particle>& cluster) {
    std::vector<particle> seeds;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
    std::reverse(seeds.begin(), seeds.end());
    return seeds;
}

}  // namespace

void point_rows::begin(LList<particle>& cluster) { addSeeds(oldestFirst(cluster)); }

void point_rows::addSeeds(const std::vector<particle>& seeds) {
    for (const particle& p : seeds) add({rows_, true, p, 0, -1});
}

void point_rows::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    (void)count, (void)totals;
    const int64_t parent = adjacent.head != nullptr ? idAt(adjacent.head->item) : -1;
    add({rows_, false, glider, adjacent.size, parent});
}

void point_rows::add(const point_row& r) {
    row(r);
    ids_.try_emplace(keyOf(r.p), r.id);  // the oldest particle keeps its place
    ++rows_;
}

void points_writer::begin(LList<particle>& cluster) { seeds_ = oldestFirst(cluster); }

void points_writer::start() {
    if (file_.begun()) return;
    file_.begin();
    file_.append(pointsHeader(format_, 0));
    addSeeds(seeds_);
    seeds_ = {};
}

void points_writer::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    start();
    point_rows::joined(count, glider, adjacent, totals);
}

void points_writer::row(const point_row& r) {
    line_.clear();
    appendPointRow(line_, r, format_);
    if (format_ == points_format::csv) {
        file_.append(line_);
        ++rows_;
        return;
    }
    const signals_held held;
    file_.append(line_);
    ++rows_;
    const ply_count part = plyCount(rows_);
    file_.overwrite(part.offset, part.text);
}

}  // namespace dla
