#include "cluster_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "geometry.h"
#include "margins.h"

namespace dla {

cluster_index::cluster_index(float threshold)
    : threshold_band_(band(threshold)), band_t_(threshold), band_(threshold_band_) {
    // A tiny reach would make cells so small that their keys overflow.
    constexpr double smallest_reach = 1e-3;
    const double reach = std::max(hitReach(threshold), smallest_reach);
    cell_ = widened(2.0 * reach, float_rounding.relative) + smallest_reach;
    inverse_cell_ = 1.0 / cell_;
    slots_.assign(1024, slot{0, -1});
    hits_.reserve(64);
}

int64_t cluster_index::cellOf(double v) const { return static_cast<int64_t>(std::floor(v * inverse_cell_)); }

uint64_t cluster_index::keyOf(int64_t ix, int64_t iy, int64_t iz) {
    // 21 bits an axis is plenty: the grid only holds coordinates below far_coordinate.
    const uint64_t bias = uint64_t{1} << 20;
    return ((static_cast<uint64_t>(ix) + bias) & 0x1FFFFF) | (((static_cast<uint64_t>(iy) + bias) & 0x1FFFFF) << 21) |
           (((static_cast<uint64_t>(iz) + bias) & 0x1FFFFF) << 42);
}

static inline size_t hashOf(uint64_t key) {
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ULL;
    key ^= key >> 32;
    return static_cast<size_t>(key);
}

namespace {
// A slot's head as a reader beside the writer sees it: once it is set, the slot's key and the
// entries it leads to are written.
int32_t headOf(const int32_t& head) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(head)).load(std::memory_order_acquire);
}
}  // namespace

int32_t cluster_index::findHead(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        const int32_t head = headOf(s.head);
        if (head < 0) return -1;
        if (s.key == key) return head;
    }
}

int32_t& cluster_index::headFor(uint64_t key) {
    if (2 * (used_slots_ + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        slot& s = slots_[i];
        if (headOf(s.head) < 0) {
            s.key = key;
            ++used_slots_;
            return s.head;  // still -1: the caller links its entry in
        }
        if (s.key == key) return s.head;
    }
}

bool cluster_index::hasRoom() const {
    return entries_.size() < entries_.capacity() && far_.size() < far_.capacity() &&
           2 * (used_slots_ + 1) <= slots_.size();
}

void cluster_index::grow() {
    std::vector<slot> old(slots_.size() * 2, slot{0, -1});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        if (s.head < 0) continue;
        size_t i = hashOf(s.key) & mask;
        while (slots_[i].head >= 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void cluster_index::add(particle p) {
    const int32_t index = static_cast<int32_t>(entries_.size());
    // Room for twice as many before the arrays next move, and always one more far particle.
    if (entries_.size() == entries_.capacity()) entries_.reserve(2 * entries_.size() + 64);
    if (far_.size() == far_.capacity()) far_.reserve(2 * far_.size() + 16);
    entries_.push_back(entry{p.x, p.y, p.z, -1});
    outer_radius_.store(std::max(outerRadius(), widened(static_cast<double>(disto(p)), float_rounding)),
                        std::memory_order_relaxed);
    if (!(std::fabs(p.x) < far_coordinate && std::fabs(p.y) < far_coordinate && std::fabs(p.z) < far_coordinate)) {
        far_.push_back(index);
        far_size_.store(far_.size(), std::memory_order_release);
    } else {
        int32_t& head = headFor(keyOf(cellOf(p.x), cellOf(p.y), cellOf(p.z)));
        entries_[static_cast<size_t>(index)].next = head;
        std::atomic_ref<int32_t>(head).store(index, std::memory_order_release);
    }
    size_.store(index + 1, std::memory_order_release);
}

// The plain scan's test on the very sum of squares its distance is the root of, so that the
// index decides every hit exactly as the scan does.
bool cluster_index::touches(const band_sums& touching, particle a, int32_t i) const {
    const entry& e = entries_[static_cast<size_t>(i)];
    return touching.holds(sumOfSquares(static_cast<double>(a.x) - static_cast<double>(e.x),
                                       static_cast<double>(a.y) - static_cast<double>(e.y),
                                       static_cast<double>(a.z) - static_cast<double>(e.z)));
}

const band_sums& cluster_index::bandFor(float t) {
    if (std::bit_cast<uint32_t>(t) != std::bit_cast<uint32_t>(band_t_)) {
        band_t_ = t;
        band_ = band_sums(band(t));
    }
    return band_;
}

LList<particle>* cluster_index::getAdja(particle a, int min, int max, float t, bool& crowd) {
    return query(bandFor(t), a, min, max, crowd, hits_);
}

LList<particle>* cluster_index::getAdja(particle a, int min, int max, bool& crowd, std::vector<int32_t>& hits) const {
    return query(threshold_band_, a, min, max, crowd, hits);
}

LList<particle>* cluster_index::query(const band_sums& touching, particle a, int min, int max, bool& crowd,
                                      std::vector<int32_t>& hits) const {
    hits.clear();
    if (std::fabs(a.x) < far_coordinate && std::fabs(a.y) < far_coordinate && std::fabs(a.z) < far_coordinate) {
        // The two cells along each axis nearest to a: with cells at least twice the reach,
        // every point within reach of a lies in them.
        int64_t base[3];
        const float coordinate[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; ++k) {
            const double scaled = coordinate[k] * inverse_cell_;
            const double low = std::floor(scaled);
            base[k] = static_cast<int64_t>(low) - (scaled - low < 0.5 ? 1 : 0);
        }
        for (int64_t dz = 0; dz < 2; ++dz)
            for (int64_t dy = 0; dy < 2; ++dy)
                for (int64_t dx = 0; dx < 2; ++dx)
                    for (int32_t i = findHead(keyOf(base[0] + dx, base[1] + dy, base[2] + dz)); i >= 0;
                         i = entries_[static_cast<size_t>(i)].next)
                        if (touches(touching, a, i)) hits.push_back(i);
        const size_t far = far_size_.load(std::memory_order_acquire);
        for (size_t k = 0; k < far; ++k)
            if (touches(touching, a, far_[k])) hits.push_back(far_[k]);
    } else {
        // A glider this far out is checked against every particle, as the plain scan would.
        for (int32_t i = 0, n = size(); i < n; ++i)
            if (touches(touching, a, i)) hits.push_back(i);
    }
    const int64_t count = static_cast<int64_t>(hits.size());
    if (count > max) {
        crowd = true;
        return nullptr;
    }
    if (count < min) return nullptr;
    crowd = false;
    // Prepending the newest first leaves the list oldest first, as the plain scan builds it.
    std::sort(hits.begin(), hits.end());
    auto list = std::make_unique<LList<particle>>();  // freed if an insert finds no memory
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const entry& e = entries_[static_cast<size_t>(*it)];
        list->insert(particle(e.x, e.y, e.z), false);
    }
    return list.release();
}

}  // namespace dla
