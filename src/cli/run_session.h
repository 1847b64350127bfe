// One run from its variable file's text to its last join, as the command line and the Python
// module both make it, in steps: the preparation (run_preparation.h), the generator seeded, the
// scene's header, the construction on the walk asked for, and the warnings of its end. At each
// join the draw rules draw into the scene first, and the sinks the caller plugs in hear of it
// after: the command line's files, count lines and watchers, or the Python grow's rows. The
// run's state lives here: its settings and their report, its walk parameters, its cluster, its
// draw rules and its generator, so that runs in one process stay apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "llist.h"
#include "messages.h"
#include "overrides.h"
#include "parallel_report.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "run_preparation.h"
#include "varfile.h"
#include "walk_params.h"

namespace dla {

enum class walker_kind { indexed, plain };

// The walk a construction takes.
struct walk_choice {
    walker_kind kind = walker_kind::indexed;
    bool jumps = false;  // the jump model, on one thread
    int threads = 1;     // of the indexed walk
};

class run_session {
public:
    run_session() = default;
    run_session(const run_session&) = delete;
    run_session& operator=(const run_session&) = delete;

    // The preparation of text and overrides (prepareWith()) into this run's settings, rules and
    // cluster (the seeds): status_ok, or the status after a message.
    int prepare(messages& say, std::string_view text, const std::vector<override_setting>& overrides,
                std::FILE* console, const console_check& check_console = {});
    // The generator seeded as the settings say.
    void seed();
    // The scene's header, as the settings say.
    void setUpScene(povout& scene) const;
    // The construction to its last glider, on walk: at each join the rules draw into scene, then
    // sinks hear of the join. Throws what the walk or a sink throws.
    void construct(povout& scene, run_observer& sinks, const walk_choice& walk);
    // The warnings of a construction that went to its end: workers that could not help, and a
    // scene with cylinders left out or nothing in it.
    void warnAtEnd(messages& say, const povout& scene, const std::string& scene_name) const;

    settings s;
    walk_params params;  // what the construction walks on, made from s by prepare()
    parse_report report;
    LList<particle> cluster;  // the seeds, then every glider, newest first
    LList<drawrule> rules;    // last rule of the file first
    uint64_t random = 0;      // the generator's state, seeded by seed()
    parallel_report threads_report;  // what the workers of the last construction gave

private:
    walk_choice walk_;
};

}  // namespace dla
