#include "run_outputs.h"

#include <string>

#include "exit_status.h"
#include "stop_signal.h"

namespace dla {

int run_outputs::claim(messages& say) {
    output_file* const files[] = {&scene_.file(), &points_.file(), &stats_.file(), &view_.file()};
    for (output_file* f : files) {
        long holder = 0;
        if (f == &scene_.file() || !f->isWanted() || f->lock(holder)) continue;
        say.say("the " + f->what() + " " + quotedName(f->name()) + " is being written by another run" +
                (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                "; wait for it to end, or name another file");
        return status_scene_unopenable;
    }
    for (output_file* f : files) {
        if (!f->isWanted() || !f->waitsForReader()) continue;
        say.say("the " + f->what() + " " + quotedName(f->name()) +
                " is a pipe that nothing reads yet; the run waits until something does (Ctrl-C stops it)");
        // A signal ends a wait for a reader at once: it may be all that ends it.
        deferStops(false);
        const bool opened = f->waitForReader();
        deferStops(true);
        if (!opened) {
            say.say("cannot write the " + f->what() + " " + quotedName(f->name()) + ": " + f->openError() +
                    "; name another file");
            return status_scene_unopenable;
        }
    }
    return status_ok;
}

void run_outputs::beginAll() {
    if (begun_) return;
    begun_ = true;
    scene_.begin();
    if (points_.isWanted()) points_.start();
    if (view_.isWanted()) view_.start();
    mark(0);
}

void run_outputs::mark(int32_t joins) {
    marked_ = true;
    marked_joins_ = joins;
    scene_bytes_ = scene_.file().size();
    if (points_.isWanted()) points_mark_ = points_.marked();
}

bool run_outputs::takeBackToMark() {
    // A scene alone keeps every line that went through, as the count lines do: nothing to be in
    // step with.
    if (!marked_ || (!points_.isWanted() && !stats_.isWanted() && !view_.isWanted())) return true;
    bool whole = scene_.file().size() == scene_bytes_ || scene_.file().takeBackTo(scene_bytes_);
    if (points_.isWanted() && !points_.takeBack(points_mark_)) whole = false;
    return whole;
}

void run_outputs::joined(int32_t, particle, LList<particle>&, const walk_counters&) { beginAll(); }

void run_outputs::walking(const walk_counters&) {
    if (const int signal_number = pendingStop()) throw run_stopped{signal_number};
}

void run_outputs::finish(run_outcome outcome, LList<particle>& cluster, int64_t wanted, std::FILE* errors) {
    if (!begun_) return;
    if (outcome == run_outcome::complete && view_.isWanted()) view_.finish();
    if (points_.isWanted()) points_.finish();
    if (stats_.isWanted()) stats_.finish(cluster, errors, outcome, wanted);
}

void run_outputs::finishFailed(LList<particle>& cluster, int64_t wanted, std::FILE* errors) {
    try {
        finish(run_outcome::failed, cluster, wanted, errors);
    } catch (const output_write_error& e) {
        messages(errors, "").say(e.what());
    }
}

}  // namespace dla
