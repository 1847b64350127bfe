// The spatial index over the cluster: answers the adjacency query with exactly the plain scan's
// outcome, and bounds a glider's distance to the cluster so that most passes need no query.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry.h"
#include "llist.h"
#include "margins.h"
#include "particle.h"

namespace dla {

// A hash grid of the cluster's particles, each with its order of joining. Cells are at least
// twice the farthest distance at which a particle can be a hit, so the 2 x 2 x 2 cells nearest
// a glider hold every candidate.
//
// Readers on other threads may query it while one writer adds, as long as the add has room
// (hasRoom()): then nothing moves, and a particle is published with release stores after it is
// written, so that a query sees each particle whole or not at all. An add without room moves
// the arrays and must have no reader.
class cluster_index {
public:
    explicit cluster_index(float threshold);

    void add(particle p);  // the next particle to join (seeds first, in the file's order)
    // Whether the next add moves nothing, so that queries may go on beside it.
    bool hasRoom() const;
    int32_t size() const { return size_.load(std::memory_order_acquire); }
    particle at(int32_t i) const {
        const entry& e = entries_[static_cast<size_t>(i)];
        return particle(e.x, e.y, e.z);
    }

    // The adjacency query: the hits, oldest first, and the crowd decision of the plain scan,
    // decided on the same float distances against the same double bounds.
    LList<particle>* getAdja(particle a, int min, int max, float t, bool& crowd);
    // The same query for the threshold the index was made for, reading the index only: the
    // caller keeps the scratch list of hits, so that walks can share one index.
    LList<particle>* getAdja(particle a, int min, int max, bool& crowd, std::vector<int32_t>& hits) const;

    // Largest distance from the origin of any particle, rounded up. A reader beside an add may
    // see the one before it: a bound for the particles it can see.
    double outerRadius() const { return outer_radius_.load(std::memory_order_relaxed); }

private:
    struct entry {
        float x, y, z;
        int32_t next;  // the previous entry of the same cell, or -1
    };
    struct slot {
        uint64_t key;  // written before head is first set, and then never again
        int32_t head;  // newest entry of the cell, or -1 for an empty slot; read and set atomically
    };

    static constexpr double far_coordinate = 1e6;  // beyond this the grid is not used

    int64_t cellOf(double v) const;
    static uint64_t keyOf(int64_t ix, int64_t iy, int64_t iz);
    int32_t findHead(uint64_t key) const;  // -1 when the cell holds nothing
    int32_t& headFor(uint64_t key);   // makes the cell when it is missing
    void grow();
    bool touches(const band_sums& touching, particle a, int32_t i) const;
    LList<particle>* query(const band_sums& touching, particle a, int min, int max, bool& crowd,
                           std::vector<int32_t>& hits) const;
    const band_sums& bandFor(float t);  // the sums for t, worked out once for each t

    double cell_;
    double inverse_cell_;
    std::vector<entry> entries_;         // in order of joining; readers read only below size_
    std::atomic<int32_t> size_{0};
    std::vector<slot> slots_;            // open addressing, power-of-two size
    size_t used_slots_ = 0;
    std::vector<int32_t> far_;           // particles too far out for the grid; readers read only below far_size_
    std::atomic<size_t> far_size_{0};
    std::vector<int32_t> hits_;          // reused by every query
    band_sums threshold_band_;           // the sums for the threshold the index was made for
    float band_t_;                       // the t that band_ was worked out for
    band_sums band_;
    std::atomic<double> outer_radius_{0};
};

}  // namespace dla
