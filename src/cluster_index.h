// The spatial index over the cluster: answers the adjacency query with exactly the plain scan's
// outcome, and bounds a glider's distance to the cluster so that most passes need no query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry.h"
#include "llist.h"
#include "particle.h"

namespace dla {

// A hash grid of the cluster's particles, each with its order of joining. Cells are at least
// twice the farthest distance at which a particle can be a hit, so the 2 x 2 x 2 cells nearest
// a glider hold every candidate.
class cluster_index {
public:
    explicit cluster_index(float threshold);

    void add(particle p);  // the next particle to join (seeds first, in the file's order)
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }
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

    // Largest distance from the origin of any particle, rounded up.
    double outerRadius() const { return outer_radius_; }

private:
    struct entry {
        float x, y, z;
        int32_t next;  // the previous entry of the same cell, or -1
    };
    struct slot {
        uint64_t key;
        int32_t head;  // newest entry of the cell, or -1 for an empty slot
    };

    static constexpr double far_coordinate = 1e6;  // beyond this the grid is not used

    int64_t cellOf(double v) const;
    static uint64_t keyOf(int64_t ix, int64_t iy, int64_t iz);
    const int32_t* findHead(uint64_t key) const;  // null when the cell holds nothing
    int32_t& headFor(uint64_t key);   // makes the cell when it is missing
    void grow();
    bool touches(const band_sums& touching, particle a, int32_t i) const;
    LList<particle>* query(const band_sums& touching, particle a, int min, int max, bool& crowd,
                           std::vector<int32_t>& hits) const;
    const band_sums& bandFor(float t);  // the sums for t, worked out once for each t

    double cell_;
    double inverse_cell_;
    std::vector<entry> entries_;         // in order of joining
    std::vector<slot> slots_;            // open addressing, power-of-two size
    size_t used_slots_ = 0;
    std::vector<int32_t> far_;           // particles too far out for the grid
    std::vector<int32_t> hits_;          // reused by every query
    band_sums threshold_band_;           // the sums for the threshold the index was made for
    float band_t_;                       // the t that band_ was worked out for
    band_sums band_;
    double outer_radius_ = 0;
};

// Bytes that start as zero, taken from the system as untouched pages: only the pages written
// to cost memory.
class zeroed_bytes {
public:
    zeroed_bytes() = default;
    explicit zeroed_bytes(size_t size);
    zeroed_bytes(const zeroed_bytes&) = delete;
    zeroed_bytes& operator=(const zeroed_bytes&) = delete;
    zeroed_bytes(zeroed_bytes&& other) noexcept;
    zeroed_bytes& operator=(zeroed_bytes&& other) noexcept;
    ~zeroed_bytes();
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A dense grid of lower bounds on the distance from any point of a cell to the nearest particle,
// capped, over a cube about the origin that grows with the cluster. A fine one near the cluster
// and a coarse one with a far larger cap let a glider deep in a void walk far between bounds.
class distance_field {
public:
    // finest_h: cell edge while the cube is small (a power of two); cap: bounds stop growing
    // there; quantum: bound resolution (cap / quantum below 256).
    distance_field(double finest_h, double cap, double quantum);

    double cap() const { return cap_; }
    // Adds the index's newest particle.
    void add(const cluster_index& index);
    // Makes the cube cover |x|, |y|, |z| <= half_side, rebuilding from the index's particles.
    void cover(double half_side, const cluster_index& index);
    // A lower bound on the distance from g to every particle added; 0 outside the cube.
    double bound(double x, double y, double z) const {
        const double fx = (x + half_) * inverse_h_, fy = (y + half_) * inverse_h_, fz = (z + half_) * inverse_h_;
        if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < side_ && fy < side_ && fz < side_)) return 0;
        const size_t i = (static_cast<size_t>(fz) * n_ + static_cast<size_t>(fy)) * n_ + static_cast<size_t>(fx);
        return (cap_cells_ - cells_.data()[i]) * quantum_;
    }

private:
    static constexpr size_t max_side = 160;           // cells an edge: a fixed cost, however large the run
    static constexpr double squares_per_bucket = 16;  // resolution of the squared distance in nearness_of_

    void stamp(const particle& p);

    const double finest_h_, cap_, quantum_;
    const uint8_t cap_cells_;  // the cap in quanta
    double h_;  // a power of two, so that cell walls fall on exact doubles
    double inverse_h_;
    double half_ = 0;
    size_t n_ = 0;
    double side_ = 0;  // n_ as a double, for the bounds test
    // Each cell holds the cap less its bound, in quanta, so that a cell no particle has come near
    // holds 0 and the grid can start as pages the system hands out zeroed, touched only where
    // particles are: its memory grows with the room the cluster takes, up to the fixed cube.
    zeroed_bytes cells_;
    std::vector<uint8_t> nearness_of_;  // cap less the bound for a squared distance, by bucket
    std::vector<int32_t> squares_;   // scratch for stamp: squared gaps along the three axes, in buckets
};

}  // namespace dla
