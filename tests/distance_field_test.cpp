// The bound grids never overstate a distance, and bound tightly enough to save queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "cluster_index.h"
#include "distance_field.h"

namespace {

// Every bound the distance grids give must be at most the true distance from the point to the
// nearest particle, wherever the point lies in its cell, as the cube grows and its cells coarsen.
TEST(DistanceField, NeverOverstatesTheDistance) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const double scale : {20.0, 120.0, 700.0}) {
        dla::cluster_index index(0.05f);
        dla::distance_field fine(dla::fine_grid), coarse(dla::coarse_grid);
        std::vector<dla::particle> points;
        for (int i = 0; i < 300; ++i) {
            // Clumps, so that some cells lie right beside particles and others deep in voids.
            const dla::particle p(static_cast<float>(scale * unit(rng) * unit(rng)),
                                  static_cast<float>(scale * unit(rng) * unit(rng)),
                                  static_cast<float>(scale * unit(rng)));
            points.push_back(p);
            index.add(p);
            fine.add(index);
            coarse.add(index);
            if (i == 150 || i == 0) {
                fine.cover(scale * (i == 0 ? 0.3 : 1.2), index);
                coarse.cover(scale * (i == 0 ? 0.3 : 1.2), index);
            }
        }
        int tight = 0;
        for (int q = 0; q < 20000; ++q) {
            const dla::particle& near = points[rng() % points.size()];
            const double spread = (q % 3 == 0) ? 60.0 : 4.0;
            const double gx = near.x + spread * unit(rng), gy = near.y + spread * unit(rng),
                         gz = near.z + spread * unit(rng);
            double nearest = 1e300;
            for (const dla::particle& p : points) {
                const double dx = gx - p.x, dy = gy - p.y, dz = gz - p.z;
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            const double a = fine.bound(gx, gy, gz), b = coarse.bound(gx, gy, gz);
            ASSERT_LE(a, nearest) << scale << " " << gx << " " << gy << " " << gz;
            ASSERT_LE(b, nearest) << scale << " " << gx << " " << gy << " " << gz;
            ASSERT_LE(a, fine.cap());
            ASSERT_LE(b, coarse.cap());
            if (std::max(a, b) > 0.5 * std::min(nearest, fine.cap())) ++tight;
        }
        EXPECT_GT(tight, 2000) << "bounds this loose save no queries, at scale " << scale;
    }
}

// Bounds looked up on another thread while particles are stamped: never above the distance to
// any particle whose stamp was done when the look began.
TEST(DistanceField, BoundsBesideAddsHoldForEveryParticleBeforeThem) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<dla::particle> points;
    for (int i = 0; i < 2000; ++i) points.emplace_back(40.0f * unit(rng), 40.0f * unit(rng), 40.0f * unit(rng));
    dla::cluster_index index(0.05f);
    dla::distance_field field(dla::fine_grid);
    field.cover(60.0, index);
    std::atomic<size_t> stamped{0};
    std::atomic<bool> done{false};
    std::atomic<int> looks{0}, over{0};
    std::thread reader([&] {
        std::mt19937 where(3);
        while (!done.load(std::memory_order_acquire)) {
            const size_t n = stamped.load(std::memory_order_acquire);
            if (n == 0) continue;
            const dla::particle& near = points[where() % n];
            const double gx = near.x + 3.0 * unit(where), gy = near.y + 3.0 * unit(where), gz = near.z + 3.0 * unit(where);
            const double b = field.bound(gx, gy, gz);
            double nearest = 1e300;
            for (size_t i = 0; i < n; ++i) {
                const double dx = gx - points[i].x, dy = gy - points[i].y, dz = gz - points[i].z;
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            if (b > nearest) over.fetch_add(1);
            looks.fetch_add(1);
        }
    });
    for (size_t i = 0; i < points.size(); ++i) {
        index.add(points[i]);
        field.add(index);
        stamped.store(i + 1, std::memory_order_release);
    }
    while (looks.load() < 100) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(over.load(), 0);
}

}  // namespace
