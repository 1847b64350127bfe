// libFuzzer target: whole runs from any variable file whose settings keep every walk short,
// on both construction loops, which must write the same console lines and scene bytes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "indexed_walker.h"
#include "llist.h"
#include "povout.h"
#include "random.h"
#include "run.h"
#include "varfile.h"
#include "walker.h"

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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct outcome {
    std::string console, scene;
};

outcome runOnce(std::string_view text, bool indexed, const std::string& scene_path, std::FILE* sink) {
    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    dla::prepareRun("fuzz.dla", text, s, rules, seeds, sink, sink);
    s.num_particles = std::min(s.num_particles, most_gliders);
    if (s.randomseed == 0) s.randomseed = 1;  // no clock: both loops draw the same numbers
    outcome o;
    char* console = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&console, &length);
    {
        dla::povout scene(scene_path.c_str());
        dla::seedRandom(s.randomseed);
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        if (indexed)
            dla::constructIndexed(s, seeds, rules, scene, out);
        else
            dla::construct(s, seeds, rules, scene, out);
    }
    std::fclose(out);
    o.console.assign(console, length);
    std::free(console);
    o.scene = readAll(scene_path);
    std::filesystem::remove(scene_path);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static const std::string scene_path =
        (std::filesystem::temp_directory_path() / ("dla-run-fuzz-" + std::to_string(getpid()) + ".pov")).string();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        dla::settings s;
        dla::LList<dla::drawrule> rules;
        dla::LList<dla::particle> seeds;
        if (dla::prepareRun("fuzz.dla", text, s, rules, seeds, sink, sink) != dla::status_ok) return 0;
        if (!walksStayShort(s, seeds, rules)) return 0;
    }
    const outcome plain = runOnce(text, false, scene_path, sink);
    const outcome indexed = runOnce(text, true, scene_path, sink);
    if (plain.console != indexed.console || plain.scene != indexed.scene) std::abort();
    return 0;
}
