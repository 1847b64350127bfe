// libFuzzer target: any bytes as a variable file, through the parse, the defaults and the
// checks that refuse a run. Besides memory faults it stops on a broken promise of the parse.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_support.h"
#include "llist.h"
#include "particle.h"
#include "run_preparation.h"
#include "varfile.h"

namespace {

using fuzz::require;

bool finite(dla::particle p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool terminated(const char (&text)[dla::text_capacity]) {
    return std::memchr(text, '\0', dla::text_capacity) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    const dla::parse_report report = dla::parseVariables(text, s, rules, seeds);
    require(terminated(s.out_filename) && terminated(s.lightstyle) && terminated(s.bgstyle));
    for (dla::LListIter<dla::drawrule> it(rules); !it.atEnd(); it.step()) require(terminated(it.item().style));
    if (report.error == dla::parse_report::error_kind::none) {
        // Nothing infinite gets through, and every stored rule has its line.
        require(std::isfinite(s.release_radius) && std::isfinite(s.kill_offset) && std::isfinite(s.threshold) &&
                std::isfinite(s.velocity) && std::isfinite(s.max_turn));
        require(finite(s.camera) && finite(s.focus) && finite(s.light));
        for (dla::LListIter<dla::particle> it(seeds); !it.atEnd(); it.step()) require(finite(it.item()));
        for (dla::LListIter<dla::drawrule> it(rules); !it.atEnd(); it.step())
            require(std::isfinite(it.item().radius));
        require(static_cast<size_t>(rules.size) == report.rule_lines.size());
    }

    dla::applyDefaults(s);
    require(s.num_particles > 0 && s.release_radius > 1.0f && s.min_adja >= 1 && s.max_adja >= s.min_adja);
    require(s.threshold > 0.0f && s.velocity > 0.0f && s.max_turn > 0.0f);
    require(s.out_filename[0] != '\0' && s.lightstyle[0] != '\0' && s.bgstyle[0] != '\0' && s.randomseed >= 0);

    // The same bytes through the driver's own checks, with their messages thrown away.
    dla::settings checked;
    dla::LList<dla::drawrule> checked_rules;
    dla::LList<dla::particle> checked_seeds;
    dla::prepareRun("fuzz.dla", text, checked, checked_rules, checked_seeds, fuzz::sink(), fuzz::sink());
    return 0;
}
