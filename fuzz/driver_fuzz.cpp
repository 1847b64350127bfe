// libFuzzer target: any bytes as a variable file through the driver's own steps: the bounded
// reading from a file, the parse, its messages and refusals, then the construction with the
// stall watch and a step budget. Besides memory faults and undefined behaviour it stops on a
// message that is not one printable "dla: " line, on a glider that joins a run refused as one
// that can never grow, and on a loop that writes other bytes than the plain one.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "indexed_walker.h"
#include "llist.h"
#include "povout.h"
#include "random.h"
#include "run.h"
#include "run_observer.h"
#include "stall_watch.h"
#include "varfile.h"
#include "varfile_reader.h"
#include "walker.h"

namespace {

constexpr int32_t most_gliders = 6;

void require(bool holds) {
    if (!holds) std::abort();
}

// A stream in memory, read back as text.
struct memory_stream {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* file = open_memstream(&text, &length);
    ~memory_stream() {
        std::fclose(file);
        std::free(text);
    }
    std::string read() {
        std::fflush(file);
        return std::string(text, length);
    }
};

// Every message is whole lines of printable bytes that start with "dla: ", whatever bytes the
// input held.
void requireMessageLines(const std::string& text) {
    require(text.empty() || text.back() == '\n');
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) require(text.compare(at, 5, "dla: ") == 0);
    for (const char c : text) require(c == '\n' || (c >= 32 && c <= 126));
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends a construction at its first report of a walk, after at least walking_report_steps steps,
// and counts joins.
struct budget : dla::run_observer {
    struct spent {};
    int joins = 0;
    void joined(int32_t, dla::particle, dla::LList<dla::particle>&, const dla::walk_counters&) override { ++joins; }
    void walking(const dla::walk_counters&) override { throw spent{}; }
};

struct outcome {
    bool finished = false;
    int joins = 0;
    std::string console, scene;
};

// One construction on the prepared settings, the stall watch and the budget told of it.
outcome construct(const dla::settings& s, dla::LList<dla::particle>& given, dla::LList<dla::drawrule>& rules,
                  bool indexed, const std::string& scene_path, std::FILE* sink) {
    // A copy of the seeds in the same order, for the loop to grow.
    std::vector<dla::particle> in_order;
    for (dla::LListIter<dla::particle> it(given); !it.atEnd(); it.step()) in_order.push_back(it.item());
    dla::LList<dla::particle> seeds;
    for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) seeds.insert(*it, false);
    outcome o;
    memory_stream console;
    double now = 0;
    dla::stall_watch stall(sink, 0.0, 100.0, [&now] { return now += 1; });
    budget limit;
    dla::observer_list observers;
    observers.add(stall);
    observers.add(limit);
    {
        dla::povout scene(scene_path.c_str());
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        dla::seedRandom(s.randomseed);
        try {
            if (indexed)
                dla::constructIndexed(s, seeds, rules, scene, console.file, nullptr, &observers);
            else
                dla::construct(s, seeds, rules, scene, console.file, &observers);
            o.finished = true;
        } catch (const budget::spent&) {
        }
    }
    o.joins = limit.joins;
    o.console = console.read();
    o.scene = readAll(scene_path);
    std::filesystem::remove(scene_path);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("dla-driver-fuzz-" + std::to_string(getpid()))).string();
    const std::string varfile = base + ".dla", scene_path = base + ".pov";
    {
        std::ofstream(varfile, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string text, reason;
    dla::file_identity id;
    // A small limit, so that longer inputs take the refusal.
    const dla::read_outcome read = dla::readVarFile(varfile, text, reason, id, 3000);
    std::filesystem::remove(varfile);
    require(read != dla::read_outcome::unreadable);
    if (read == dla::read_outcome::too_large) {
        require(size > 3000);
        return 0;
    }
    require(std::string_view(reinterpret_cast<const char*>(data), size).substr(0, text.size()) == text);

    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    memory_stream console, errors;
    const int status = dla::prepareRun("fuzz.dla", text, s, rules, seeds, console.file, errors.file);
    requireMessageLines(errors.read());
    if (status != dla::status_ok && status != dla::status_cannot_grow) return 0;
    require(console.read() == "Parse complete.  Beginning construction.\n");
    if (seeds.size > 64 || rules.size > 16) return 0;
    s.num_particles = std::min(s.num_particles, most_gliders);
    if (s.randomseed == 0) s.randomseed = 1;  // no clock: both loops draw the same numbers

    // A run refused because no glider can ever join has none join, within the budget. Too few
    // seeds is plain to see; the other refusals are the ones to check.
    if (status == dla::status_cannot_grow) {
        if (seeds.size >= s.min_adja) require(construct(s, seeds, rules, false, scene_path, sink).joins == 0);
        return 0;
    }
    const outcome indexed = construct(s, seeds, rules, true, scene_path, sink);
    if (!indexed.finished) return 0;
    const outcome plain = construct(s, seeds, rules, false, scene_path, sink);
    require(plain.finished && indexed.console == plain.console && indexed.scene == plain.scene);
    return 0;
}
