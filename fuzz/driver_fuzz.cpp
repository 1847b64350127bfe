// libFuzzer target: any bytes as a variable file through the driver's own steps: the bounded
// reading from a file, the parse, its messages and refusals, then the construction with the
// stall watch and a step budget. Besides memory faults and undefined behaviour it stops on a
// message that is not one printable "dla: " line, on a glider that joins a run refused as one
// that can never grow, and on a loop that writes other bytes than the plain one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "llist.h"
#include "run_preparation.h"
#include "run_observer.h"
#include "stall_watch.h"
#include "varfile.h"
#include "varfile_reader.h"

namespace {

using fuzz::require;

constexpr int32_t most_gliders = 6;

// Every message is whole lines of printable bytes that start with "dla: ", whatever bytes the
// input held.
void requireMessageLines(const std::string& text) {
    require(text.empty() || text.back() == '\n');
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) require(text.compare(at, 5, "dla: ") == 0);
    for (const char c : text) require(c == '\n' || (c >= 32 && c <= 126));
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
    fuzz::construction run;
    int joins = 0;
};

// One construction on the prepared settings, the stall watch and the budget told of it.
outcome construct(const dla::settings& s, dla::LList<dla::particle>& seeds, dla::LList<dla::drawrule>& rules,
                  bool indexed, const std::string& scene_path) {
    double now = 0;
    dla::stall_watch stall(fuzz::sink(), 0.0, 100.0, [&now] { return now += 1; });
    budget limit;
    dla::observer_list observers;
    observers.add(stall);
    observers.add(limit);
    outcome o;
    o.run = fuzz::construct<budget::spent>(s, seeds, rules, indexed, scene_path, &observers);
    o.joins = limit.joins;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string varfile = fuzz::scratchPath("driver-fuzz", ".dla");
    static const std::string scene_path = fuzz::scratchPath("driver-fuzz", ".pov");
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
    fuzz::memory_stream console, errors;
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
        if (seeds.size >= s.min_adja) require(construct(s, seeds, rules, false, scene_path).joins == 0);
        return 0;
    }
    const outcome indexed = construct(s, seeds, rules, true, scene_path);
    if (!indexed.run.finished) return 0;
    const outcome plain = construct(s, seeds, rules, false, scene_path);
    require(plain.run.finished && indexed.run.console == plain.run.console && indexed.run.scene == plain.run.scene);
    return 0;
}
