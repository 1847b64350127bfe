#include "run_session.h"

#include "drawrules.h"
#include "fallback_warning.h"
#include "jump_walk.h"
#include "parallel_walker.h"
#include "random.h"
#include "walker.h"

namespace dla {

int run_session::prepare(messages& say, std::string_view text, const std::vector<override_setting>& overrides,
                         std::FILE* console, const console_check& check_console) {
    return prepareWith(say, text, s, rules, cluster, console, &report, &params, overrides, check_console);
}

void run_session::seed() { random = seedFor(s.randomseed); }

void run_session::setUpScene(povout& scene) const {
    scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
}

void run_session::construct(povout& scene, run_observer& sinks, const walk_choice& walk) {
    walk_ = walk;
    rule_drawing drawing(scene, rules);
    observer_list observers;
    observers.add(drawing);
    observers.add(sinks);
    if (walk.jumps)
        constructJumps(params, random, cluster, observers);
    else if (walk.kind == walker_kind::indexed)
        constructOnThreads(walk.threads, params, random, cluster, observers, &threads_report);
    else
        dla::construct(params, random, cluster, observers);
}

void run_session::warnAtEnd(messages& say, const povout& scene, const std::string& scene_name) const {
    if (walk_.kind == walker_kind::indexed && !walk_.jumps) warnAboutFallbacks(say, threads_report, walk_.threads);
    warnAboutScene(say, scene, scene_name, report, s);
}

}  // namespace dla
