// Whether the workers pay for their cores: the committer's draws a second with them against
// without them, measured in turns. Far kill distances, say, leave the workers' chains little to
// give, and many cores would then walk for nothing, or slow the run. What a run writes never
// depends on it.
#pragma once

#include <cstdint>

namespace dla {

class gain_watch {
public:
    // For a run on threads threads, in turns of window seconds. The workers must make the run
    // this many times as fast as it is without them: any gain on two or three threads, 1.5 on
    // more, so that a run that gains less spends little more CPU than one thread's.
    gain_watch(int threads, double window);

    // The run has walked draws draws at now (seconds on a steady clock), at a join: whether the
    // workers walk from here on. Turns with the workers last a window; a turn that shows them
    // paying too little sends them to stand for 4, 16 and then 64 windows (the committer walks
    // alone, and measures how fast it does), and they walk a window again after. Alone from the
    // start until walk() says otherwise; with no figure alone to hold the workers against (the
    // stretch before walk() was under a tenth of a window), a fifth of a window alone measures one.
    // The committer's pace alone changes as the cluster grows, so a gain less than twice the one
    // needed is held against a figure alone of the last 16 windows of walking, then 32, 64 and so
    // on: where the figure is older, a window alone measures it again first. A gain far above
    // the bar is not held up for that.
    bool atJoin(uint64_t draws, double now);
    // The workers walk from here on (the run's draws and the time as in atJoin).
    void walk(uint64_t draws, double now);

    // The committer's draws a second alone, as last measured (0: not yet), and the last turn's
    // gain with the workers (0: none measured).
    double aloneRate() const { return alone_rate_; }
    double lastGain() const { return last_gain_; }
    int64_t standDowns() const { return stand_downs_; }

private:
    void begin(uint64_t draws, double now) { draws_at_ = draws, time_at_ = now; }

    const double needed_, window_;
    bool walking_ = false;
    bool started_ = false;
    uint64_t draws_at_ = 0;  // where the measurement under way began
    double time_at_ = 0;
    double alone_until_ = 0;   // a stand-down lasts until then
    double alone_rate_ = 0;
    double alone_at_ = 0;      // when alone_rate_ was measured
    double recheck_after_ = 16;  // windows of walking before a doubtful gain measures alone again
    double last_gain_ = 0;
    double next_stand_ = 4;    // windows of the next stand-down
    int64_t stand_downs_ = 0;
};

}  // namespace dla
