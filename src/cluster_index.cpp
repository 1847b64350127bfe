#include "cluster_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <utility>

#include "geometry.h"

namespace dla {

namespace {

// The farthest true distance at which a particle can still pass the float test d <= 1 + t: the
// float distance carries one float rounding and a few double ones, far below this margin.
double hitReach(float t) { return (1.0 + static_cast<double>(t)) * (1.0 + 1e-5) + 1e-5; }

}  // namespace

cluster_index::cluster_index(float threshold)
    : threshold_band_(band(threshold)), band_t_(threshold), band_(threshold_band_) {
    const double reach = std::max(hitReach(threshold), 1e-3);
    cell_ = 2.0 * reach * (1.0 + 1e-6) + 1e-3;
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

const int32_t* cluster_index::findHead(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        if (s.head < 0) return nullptr;
        if (s.key == key) return &s.head;
    }
}

int32_t& cluster_index::headFor(uint64_t key) {
    if (2 * (used_slots_ + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        slot& s = slots_[i];
        if (s.head < 0) {
            s.key = key;
            ++used_slots_;
            return s.head;  // still -1: the caller links its entry in
        }
        if (s.key == key) return s.head;
    }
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
    entries_.push_back(entry{p.x, p.y, p.z, -1});
    outer_radius_ = std::max(outer_radius_, static_cast<double>(disto(p)) * (1.0 + 1e-6) + 1e-6);
    if (!(std::fabs(p.x) < far_coordinate && std::fabs(p.y) < far_coordinate && std::fabs(p.z) < far_coordinate)) {
        far_.push_back(index);
        return;
    }
    int32_t& head = headFor(keyOf(cellOf(p.x), cellOf(p.y), cellOf(p.z)));
    entries_[static_cast<size_t>(index)].next = head;
    head = index;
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
                    if (const int32_t* head = findHead(keyOf(base[0] + dx, base[1] + dy, base[2] + dz)))
                        for (int32_t i = *head; i >= 0; i = entries_[static_cast<size_t>(i)].next)
                            if (touches(touching, a, i)) hits.push_back(i);
        for (int32_t i : far_)
            if (touches(touching, a, i)) hits.push_back(i);
    } else {
        // A glider this far out is checked against every particle, as the plain scan would.
        for (int32_t i = 0; i < size(); ++i)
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
    auto* list = new LList<particle>();
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const entry& e = entries_[static_cast<size_t>(*it)];
        list->insert(particle(e.x, e.y, e.z), false);
    }
    return list;
}

zeroed_bytes::zeroed_bytes(size_t size) : size_(size) {
    if (size == 0) return;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(pages);
}

zeroed_bytes::zeroed_bytes(zeroed_bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

zeroed_bytes& zeroed_bytes::operator=(zeroed_bytes&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

zeroed_bytes::~zeroed_bytes() {
    if (data_ != nullptr) munmap(data_, size_);
}

distance_field::distance_field(double finest_h, double cap, double quantum)
    : finest_h_(finest_h),
      cap_(cap),
      quantum_(quantum),
      cap_cells_(static_cast<uint8_t>(cap / quantum)),
      h_(finest_h),
      inverse_h_(1.0 / finest_h) {
    // The bound for bucket b bounds every distance whose square lies in [b, b + 1) /
    // squares_per_bucket, shrunk a little so that rounding in the glider's cell lookup never
    // overstates it; from the cap's square on, it is the cap (nearness 0).
    const size_t cap_bucket = static_cast<size_t>(cap * cap * squares_per_bucket);
    nearness_of_.assign(3 * cap_bucket + 1, 0);
    for (size_t b = 0; b < cap_bucket; ++b) {
        const double d = std::sqrt(static_cast<double>(b) / squares_per_bucket) * (1.0 - 1e-6) - 1e-6;
        const uint8_t bound = d <= 0 ? 0 : static_cast<uint8_t>(std::min(d, cap) / quantum);
        nearness_of_[b] = static_cast<uint8_t>(cap_cells_ - bound);
    }
    squares_.resize(3 * (static_cast<size_t>(2 * cap / finest_h) + 3));
}

void distance_field::stamp(const particle& p) {
    const double px = p.x, py = p.y, pz = p.z;
    if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9 && std::fabs(pz) < 1e9)) return;  // never near the cube
    // Along one axis: the cells whose slabs come within cap of c, and the squared distance from c
    // to each slab (0 inside it) in whole buckets, rounded down so that a sum of three never
    // lands in a farther bucket than the true square.
    auto axis = [&](double c, size_t& lo, size_t& hi, int32_t* squares) {
        const double last = static_cast<double>(n_) - 1;
        const double from = std::floor((c - cap_ + half_) * inverse_h_);
        const double to = std::floor((c + cap_ + half_) * inverse_h_);
        if (to < 0 || from > last) return false;
        lo = from < 0 ? 0 : static_cast<size_t>(from);
        hi = to > last ? n_ - 1 : static_cast<size_t>(to);
        for (size_t i = lo; i <= hi; ++i) {
            const double low = static_cast<double>(i) * h_ - half_;
            const double high = low + h_;
            const double gap = c < low ? low - c : (c > high ? c - high : 0.0);
            squares[i - lo] = static_cast<int32_t>(std::min(gap * gap, cap_ * cap_) * squares_per_bucket);
        }
        return true;
    };
    const size_t stride = squares_.size() / 3;
    int32_t* sx = squares_.data();
    int32_t* sy = sx + stride;
    int32_t* sz = sy + stride;
    size_t x0, x1, y0, y1, z0, z1;
    if (!axis(px, x0, x1, sx) || !axis(py, y0, y1, sy) || !axis(pz, z0, z1, sz)) return;
    const int32_t limit = static_cast<int32_t>(cap_ * cap_ * squares_per_bucket);
    const uint8_t* nearness_of = nearness_of_.data();
    const size_t width = x1 - x0 + 1;
    for (size_t iz = z0; iz <= z1; ++iz) {
        for (size_t iy = y0; iy <= y1; ++iy) {
            const int32_t syz = sy[iy - y0] + sz[iz - z0];
            if (syz >= limit) continue;
            // nearness_of_ runs on to three times the cap's square, holding 0 beyond it, so the
            // inner loop needs no branch.
            const uint8_t* nearness = nearness_of + syz;
            uint8_t* row = cells_.data() + (iz * n_ + iy) * n_ + x0;
            for (size_t i = 0; i < width; ++i) row[i] = std::max(row[i], nearness[sx[i]]);
        }
    }
}

void distance_field::add(const cluster_index& index) {
    if (n_ > 0) stamp(index.at(index.size() - 1));
}

void distance_field::cover(double half_side, const cluster_index& index) {
    if (half_side <= half_) return;
    // Grow with room to spare, so that the cube is rebuilt only a few times in a run.
    // The cube has its full number of cells from the start: its memory is a fixed cost of the
    // run, and only its cells grow coarser once the cluster outgrows them.
    const double smallest = (static_cast<double>(max_side) - 4) / 2 * finest_h_;
    const double wanted = std::max({half_side * 1.25, half_ * 1.5, smallest});
    // Coarser cells once the cube would outgrow its budget: bounds get looser, memory stays flat.
    h_ = finest_h_;
    while (2 * wanted / h_ + 4 > static_cast<double>(max_side)) h_ *= 2;
    inverse_h_ = 1.0 / h_;
    half_ = std::ceil(wanted / h_ + 2) * h_;
    n_ = static_cast<size_t>(2 * half_ / h_);
    side_ = static_cast<double>(n_);
    cells_ = zeroed_bytes(n_ * n_ * n_);
    for (int32_t i = 0; i < index.size(); ++i) stamp(index.at(i));
}

}  // namespace dla
