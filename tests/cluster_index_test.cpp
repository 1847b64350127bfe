// The indexed adjacency query held against the plain scan.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "cluster_index.h"
#include "geometry.h"
#include "llist.h"
#include "test_support.h"

namespace {

using dla::LList;
using dla::particle;
using dla_test::items;

using dla_test::sameBits;

// A point at float distance exactly d from c along a random axis, nudged by a few ulps.
particle onBandEdge(std::mt19937& rng, particle c, double d) {
    float offset = static_cast<float>(d);
    const int nudge = static_cast<int>(rng() % 5) - 2;
    for (int i = 0; i < std::abs(nudge); ++i) offset = std::nextafter(offset, nudge > 0 ? 10.0f : 0.0f);
    particle p = c;
    switch (rng() % 3) {
        case 0: p.x = c.x + offset; break;
        case 1: p.y = c.y - offset; break;
        default: p.z = c.z + offset; break;
    }
    return p;
}

TEST(IndexedQuery, MatchesPlainScanOnRandomClusters) {
    std::mt19937 rng(12345);
    const float thresholds[] = {0.05f, 0.3f, 0.999f, 1.0f, 1.5f, 3.0f};
    int lists = 0, crowds = 0, nones = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const float t = thresholds[trial % 6];
        const float spread = 1.0f + static_cast<float>(rng() % 8);
        std::uniform_real_distribution<float> coord(-spread, spread);
        LList<particle> cluster;
        dla::cluster_index index(t);
        std::vector<particle> joined;
        const int n = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            particle p(coord(rng), coord(rng), coord(rng));
            if (i > 0 && rng() % 5 == 0) p = joined[rng() % joined.size()];  // coincident particles
            if (i > 0 && rng() % 5 == 1)
                p = onBandEdge(rng, joined[rng() % joined.size()], rng() % 2 ? 1.0 + t : 1.0 - t);
            joined.push_back(p);
            cluster.insert(p, false);
            index.add(p);
        }
        for (int q = 0; q < 40; ++q) {
            particle g(coord(rng), coord(rng), coord(rng));
            if (q % 3 == 0) g = onBandEdge(rng, joined[rng() % joined.size()], rng() % 2 ? 1.0 + t : 1.0 - t);
            if (q % 7 == 0) g = joined[rng() % joined.size()];
            const int min = 1 + static_cast<int>(rng() % 3);
            const int max = min + static_cast<int>(rng() % 3);
            bool crowd_plain = (q % 2) == 0, crowd_indexed = crowd_plain;
            LList<particle>* plain = dla::getAdja(cluster, g, min, max, t, crowd_plain);
            LList<particle>* fast = index.getAdja(g, min, max, t, crowd_indexed);
            ASSERT_EQ(plain == nullptr, fast == nullptr) << "trial " << trial << " query " << q;
            ASSERT_EQ(crowd_plain, crowd_indexed) << "trial " << trial << " query " << q;
            const auto a = items(plain), b = items(fast);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(sameBits(a[i], b[i])) << "hit " << i;
            if (plain != nullptr) {
                ASSERT_EQ(plain->size, fast->size);
            }
            lists += plain != nullptr;
            crowds += plain == nullptr && crowd_plain && !(q % 2 == 0);
            nones += plain == nullptr;
            delete plain;
            delete fast;
        }
    }
    // The fixtures reach every outcome, not only the easy one.
    EXPECT_GT(lists, 100);
    EXPECT_GT(crowds, 50);
    EXPECT_GT(nones, 100);
}

TEST(IndexedQuery, FarParticlesAreStillFound) {
    dla::cluster_index index(0.05f);
    LList<particle> cluster;
    const particle far_a(3e6f, 0, 0), far_b(3e6f + 1.0f, 0, 0);
    for (particle p : {far_a, far_b, particle(0, 0, 0)}) {
        index.add(p);
        cluster.insert(p, false);
    }
    bool crowd = false;
    LList<particle>* hit = index.getAdja(far_a, 1, 3, 0.05f, crowd);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->size, 1);
    EXPECT_TRUE(sameBits(hit->head->item, far_b));
    delete hit;
}

// Queries on another thread while particles join, as long as the index has room: each finds
// every particle that was in the index when it began, whole, and nothing else. Near and far
// particles both, on a lattice three apart, so that a query one unit from a particle hits it alone.
TEST(IndexedQuery, QueriesBesideAddsFindEveryParticleBeforeThem) {
    dla::cluster_index index(0.5f);
    const auto at = [](int k) {
        const float far = k % 31 == 0 ? 2e6f : 0.0f;
        return particle(far + 3.0f * static_cast<float>(k % 16), 3.0f * static_cast<float>(k / 16 % 16),
                        3.0f * static_cast<float>(k / 256));
    };
    int added = 0;
    for (; added < 300; ++added) index.add(at(added));
    std::atomic<bool> done{false};
    std::atomic<int> queries{0}, wrong{0};
    std::thread reader([&] {
        std::mt19937 rng(7);
        std::vector<int32_t> hits;
        while (!done.load(std::memory_order_acquire)) {
            const int32_t n = index.size();
            const particle p = at(static_cast<int>(rng() % static_cast<uint32_t>(n)));
            bool crowd = false;
            std::unique_ptr<LList<particle>> list(index.getAdja(particle(p.x, p.y + 1.0f, p.z), 1, 8, crowd, hits));
            if (list == nullptr || list->size != 1 || !sameBits(list->head->item, p)) wrong.fetch_add(1);
            queries.fetch_add(1);
        }
    });
    // Adds until the next would move the arrays, after the reader is under way.
    while (queries.load() < 100) std::this_thread::yield();
    for (; index.hasRoom(); ++added) index.add(at(added));
    while (queries.load() < 200) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(added, 400) << "too few particles joined beside the queries";
}

}  // namespace
