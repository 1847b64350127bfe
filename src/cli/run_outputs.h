// The run's output files as one: each locked for this run before anything in it changes, a pipe
// without a reader waited for only after a word to the user, and all of them begun together at
// the first join (or at the end of a run that had none), so that a run which ends before it
// leaves every file as it was. The statistics file is written last, whole, however the run
// ended, as long as the others were begun. A new output joins them here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cluster_stats.h"
#include "llist.h"
#include "messages.h"
#include "particle.h"
#include "points.h"
#include "povout.h"
#include "view.h"
#include "run_observer.h"

namespace dla {

class run_outputs : public run_observer {
public:
    // The scene is open and locked already.
    run_outputs(povout& scene, points_writer& points, stats_collector& stats, view_writer& view)
        : scene_(scene), points_(points), stats_(stats), view_(view) {}

    // Locks the other files and waits for the readers of pipes, saying so first: status_ok, or
    // the status after a message.
    int claim(messages& say);

    // Begins every output at once; a second call does nothing. Throws scene_write_error and
    // output_write_error.
    void beginAll();
    bool begun() const { return begun_; }
    // The first join begins them.
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    // As the first observer, acts on a stop noted (see stop_signal.h) before the others hear of
    // the walk, so that nothing more is said after the signal.
    void walking(const walk_counters& totals) override;

    // The run ended as outcome says, with cluster (newest first) made of wanted gliders: the
    // page is marked finished when the run is complete, and the statistics go to standard error
    // and their file, once the outputs were begun. Throws output_write_error.
    void finish(run_outcome outcome, LList<particle>& cluster, int64_t wanted, std::FILE* errors);
    // The same for a run that has failed already: a failure of the statistics' own is said on
    // errors as well, and changes nothing else.
    void finishFailed(LList<particle>& cluster, int64_t wanted, std::FILE* errors);

    // Keeps the outputs in step however a join fails part way (out of memory, a full disk, an
    // internal error, in the scene's lines or in any output after them): the mark is taken after
    // every join that reached every output, and takeBackToMark() brings the scene and the points
    // file back to it, so that every output holds the same gliders. An output on a stream keeps
    // what it was sent, and a scene without other outputs every line that went through. The
    // mark's observer goes after every output.
    run_observer& marker() { return marker_; }
    // The gliders of the last join every output holds.
    int32_t markedJoins() const { return marked_joins_; }
    // False when an output could not be taken back (a stream); throws output_write_error.
    bool takeBackToMark();

private:
    struct join_marker : run_observer {
        explicit join_marker(run_outputs& outputs) : outputs_(outputs) {}
        void joined(int32_t count, particle, LList<particle>&, const walk_counters&) override { outputs_.mark(count); }
        run_outputs& outputs_;
    };
    void mark(int32_t joins);

    povout& scene_;
    points_writer& points_;
    stats_collector& stats_;
    view_writer& view_;
    bool begun_ = false;
    join_marker marker_{*this};
    bool marked_ = false;
    int32_t marked_joins_ = 0;
    int64_t scene_bytes_ = 0;
    points_writer::mark points_mark_;
};

}  // namespace dla
