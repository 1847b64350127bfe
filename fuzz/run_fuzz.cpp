// libFuzzer target: whole runs from any variable file whose settings keep every walk short,
// on both construction loops, which must write the same console lines and scene bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "llist.h"
#include "run_preparation.h"
#include "varfile.h"

namespace {

constexpr int32_t most_gliders = 4;

// Settings under which a glider joins after a few thousand passes at most, on any seed: never
// crowded, a seed near the origin, short release and kill offsets, steps neither tiny nor
// long beside the band, and no strong drift.
bool walksStayShort(const dla::settings& s, dla::LList<dla::particle>& seeds, dla::LList<dla::drawrule>& rules) {
    if (seeds.size > 64 || rules.size > 16) return false;
    if (s.min_adja != 1 || s.max_adja < seeds.size + most_gliders) return false;
    if (s.release_radius > 8.0f || s.kill_offset > 10.0f) return false;
    if (s.velocity < 0.2f || s.velocity > 1.5f || s.threshold < 0.05f || s.threshold > 3.0f) return false;
    if (s.max_turn < 1.0f || s.max_turn > 30.0f) return false;
    for (dla::LListIter<dla::particle> it(seeds); !it.atEnd(); it.step()) {
        const dla::particle p = it.item();
        if (std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                      static_cast<double>(p.z) * p.z) < 2.0)
            return true;
    }
    return false;
}

// Both loops on the same settings, from a fresh parse of the text, with the clock left out.
fuzz::construction runOnce(std::string_view text, bool indexed, const std::string& scene_path) {
    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    dla::prepareRun("fuzz.dla", text, s, rules, seeds, fuzz::sink(), fuzz::sink());
    s.num_particles = std::min(s.num_particles, most_gliders);
    if (s.randomseed == 0) s.randomseed = 1;  // no clock: both loops draw the same numbers
    struct never_thrown {};
    return fuzz::construct<never_thrown>(s, seeds, rules, indexed, scene_path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scene_path = fuzz::scratchPath("run-fuzz", ".pov");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        dla::settings s;
        dla::LList<dla::drawrule> rules;
        dla::LList<dla::particle> seeds;
        if (dla::prepareRun("fuzz.dla", text, s, rules, seeds, fuzz::sink(), fuzz::sink()) != dla::status_ok) return 0;
        if (!walksStayShort(s, seeds, rules)) return 0;
    }
    const fuzz::construction plain = runOnce(text, false, scene_path);
    const fuzz::construction indexed = runOnce(text, true, scene_path);
    fuzz::require(plain.finished && indexed.finished && plain.console == indexed.console && plain.scene == indexed.scene);
    return 0;
}
