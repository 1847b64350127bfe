// What a construction loop tells the rest of the run as it goes, which is all it does besides
// walking: the walk's totals, each join, and now and then that it is still walking. Every output,
// the count lines and the scene among them, is an observer. The loops call it only at
// joins and between passes (a free walk pauses when a report falls due), never from inside one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "llist.h"
#include "particle.h"

namespace dla {

// Totals of every glider's walk so far. Both construction loops count alike, so the figures do
// not depend on which one ran.
struct walk_counters {
    int64_t steps = 0;          // steps taken
    int64_t releases = 0;       // releases, the first one of each glider included
    int64_t kills = 0;          // gliders given up and released again, crowded ones included
    int64_t crowded_kills = 0;  // of those, gliders whose last query found too many particles
};

inline walk_counters& operator+=(walk_counters& totals, const walk_counters& more) {
    totals.steps += more.steps;
    totals.releases += more.releases;
    totals.kills += more.kills;
    totals.crowded_kills += more.crowded_kills;
    return totals;
}

// The loops tell the observer of each walk's progress at least this often, in steps (more often
// when walks are short: once a glider has walked this far since the last word), unless the
// observer asks for a shorter interval.
inline constexpr int64_t walking_report_steps = int64_t{1} << 22;

class run_observer {
public:
    virtual ~run_observer() = default;
    // A glider has joined: it is in the cluster, and the observers before this one have heard
    // of it. count is the number of gliders joined so far, adjacent the particles it touched.
    virtual void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
        (void)count, (void)glider, (void)adjacent, (void)totals;
    }
    // Still walking, with the totals so far.
    virtual void walking(const walk_counters& totals) { (void)totals; }
    // How often, in steps, this observer wants to hear walking(); asked once, as a loop starts.
    virtual int64_t reportEvery() const { return walking_report_steps; }
};

// Several observers as one, told in the order they were added.
class observer_list : public run_observer {
public:
    void add(run_observer& o) { list_.push_back(&o); }
    bool empty() const { return list_.empty(); }
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override {
        for (run_observer* o : list_) o->joined(count, glider, adjacent, totals);
    }
    void walking(const walk_counters& totals) override {
        for (run_observer* o : list_) o->walking(totals);
    }
    int64_t reportEvery() const override {
        int64_t every = walking_report_steps;
        for (const run_observer* o : list_) every = std::min(every, o->reportEvery());
        return every;
    }

private:
    std::vector<run_observer*> list_;
};

}  // namespace dla
