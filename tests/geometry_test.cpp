/*
 * Checks which cluster particles count as a glider's neighbours, down to the last bit of the
 * distance. The tests build small clusters through grow, scan them with dla::getAdja, and read the
 * outcome from both the returned list and the crowd flag passed by reference. A list comes back
 * only when the number of hits lies from min to max, and the test then deletes it. The later tests
 * hold the same band, restated as a range of squared distances, against the float root it stands
 * for. Most comparisons are exact, because one rounding step at a band edge changes a hit into a
 * miss.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry.h"
#include "llist.h"
#include "test_support.h"

namespace {

using dla::LList;
using dla::particle;

using dla_test::items;

// Compares coordinates exactly, so a hit must carry the very floats of the cluster particle; a NaN
// coordinate would never match, not even itself.
bool same(particle a, particle b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A cluster filled the way the variable file fills it: each particle prepended.
void grow(LList<particle>& cluster, const std::vector<particle>& in_file_order) {
    for (particle p : in_file_order) cluster.insert(p, false);
}

TEST(Distance, SymmetricExactAndFreeOfFloatOverflow) {
    const particle a(0.3f, -2.7f, 5.1f), b(-1.25f, 4.0f, 0.125f);
    EXPECT_EQ(dla::distance(a, b), dla::distance(b, a));
    EXPECT_EQ(dla::disto(a), dla::distance(a, particle(0, 0, 0)));
    EXPECT_EQ(dla::disto(b), dla::distance(b, particle(0, 0, 0)));

    // 9 + 16 + 144 = 169, whose root is exactly 13, so no tolerance is needed.
    EXPECT_EQ(dla::distance(particle(0, 0, 0), particle(3, 4, 12)), 13.0f);
    // Agreeing on two axes and one apart on the third: exactly 1.
    EXPECT_EQ(dla::distance(particle(0.3f, 7.25f, 5.1f), particle(0.3f, 8.25f, 5.1f)), 1.0f);
    EXPECT_EQ(dla::distance(particle(-0.5f, 2, 3), particle(0.5f, 2, 3)), 1.0f);

    // The squares of these overflow in float; in double they do not.
    const float far = dla::disto(particle(3e19f, 4e19f, 0));
    EXPECT_TRUE(std::isfinite(far));
    // Floats near 5e19 lie about 4.4e12 apart, so the tolerance allows roughly eleven of them.
    EXPECT_NEAR(far, 5e19f, 5e13f);
}

// One particle p seen from a glider at the origin with band half-width t; hit says whether p must
// count.
struct BandCase {
    float t;
    particle p;
    bool hit;
};

TEST(GetAdja, BandEdges) {
    const float default_t = 0.05f;
    // With t = 0.05f, about 0.0500000007, the band runs from 0.9499999993 to 1.0500000007. The
    // float 1.05f is about 1.0499999523 and falls inside, while 0.95f is about 0.9499999881 and
    // falls just below.
    const BandCase cases[] = {
        {0.5f, {1.5f, 0, 0}, true},
        {0.5f, {0.5f, 0, 0}, true},
        {0.5f, {1.6f, 0, 0}, false},
        {0.5f, {0.4f, 0, 0}, false},
        {0.5f, {0, -1.5f, 0}, true},
        // The bounds are 1 +- t in double: 1 - 0.05f lies above the float nearest 0.95, but
        // rounded to float it would not.
        {default_t, {1.05f, 0, 0}, true},
        {default_t, {0.95f, 0, 0}, false},
        {default_t, {0, 0, -1.05f}, true},
        {default_t, {0, 0, 0.95f}, false},
        // A band reaching down to 0 counts a particle at the glider's own position.
        {1.0f, {0, 0, 0}, true},
        {2.5f, {0, 0, 0}, true},
        {0.5f, {0, 0, 0}, false},
        {1e-30f, {0, 1, 0}, true},
    };
    for (const BandCase& c : cases) {
        LList<particle> cluster;
        cluster.insert(c.p, false);
        bool crowd = true;
        LList<particle>* list = dla::getAdja(cluster, particle(0, 0, 0), 1, 5, c.t, crowd);
        EXPECT_EQ(list != nullptr, c.hit) << "t " << c.t << " at " << c.p.x << "," << c.p.y
                                          << "," << c.p.z;
        // crowd went in as true, so a hit must have cleared it and a miss must have left it alone.
        EXPECT_EQ(crowd, !c.hit);
        delete list;
    }
}

TEST(GetAdja, NotANumberIsNeverAHit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LList<particle> cluster;
    grow(cluster, {{nan, 0, 0}, {1, 0, 0}});
    bool crowd = true;
    // The band reaches from -4 to 6 and max is 1: were the NaN particle counted, there would be
    // two hits and no list.
    LList<particle>* list = dla::getAdja(cluster, particle(0, 0, 0), 1, 1, 5.0f, crowd);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size, 1);
    EXPECT_FALSE(crowd);
    delete list;

    // A NaN width makes both bounds NaN, and every comparison with them is false, so even the
    // particle at distance 1 is missed.
    list = dla::getAdja(cluster, particle(0, 0, 0), 1, 5, nan, crowd);
    EXPECT_EQ(list, nullptr);
}

TEST(GetAdja, Outcomes) {
    bool crowd = true;
    LList<particle> empty;
    EXPECT_EQ(dla::getAdja(empty, particle(0, 0, 0), 1, 3, 0.05f, crowd), nullptr);
    EXPECT_TRUE(crowd);
    crowd = false;
    // Too few hits must leave crowd as it was, so the empty cluster is scanned with both starting
    // values.
    EXPECT_EQ(dla::getAdja(empty, particle(0, 0, 0), 1, 3, 0.05f, crowd), nullptr);
    EXPECT_FALSE(crowd);

    // One in the band, one too close and one too far.
    LList<particle> one;
    grow(one, {{1, 0, 0}, {0.2f, 0, 0}, {0, 3, 0}});
    crowd = true;
    EXPECT_EQ(dla::getAdja(one, particle(0, 0, 0), 2, 3, 0.05f, crowd), nullptr);
    EXPECT_TRUE(crowd);

    LList<particle> three;
    grow(three, {{1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 1}});
    crowd = false;
    // Three hits against a max of 2: the only outcome that sets crowd, which is why it starts
    // false here.
    EXPECT_EQ(dla::getAdja(three, particle(0, 0, 0), 1, 2, 0.05f, crowd), nullptr);
    EXPECT_TRUE(crowd);

    crowd = true;
    LList<particle>* list = dla::getAdja(three, particle(0, 0, 0), 1, 3, 0.05f, crowd);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size, 3);
    EXPECT_FALSE(crowd);
    delete list;

    // Exactly min is enough.
    crowd = true;
    list = dla::getAdja(three, particle(0, 0, 0), 3, 3, 0.05f, crowd);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size, 3);
    EXPECT_FALSE(crowd);
    delete list;
}

TEST(GetAdja, HitsComeOldestFirst) {
    const particle s1(1, 0, 0), s2(0, -1, 0), s3(0, 0, 1.02f);
    LList<particle> cluster;
    // Prepending leaves s3 at the head of the cluster, so the hits have to come out in the reverse
    // of the stored order. The misses at distances 0 and 7 sit between them.
    grow(cluster, {s1, {0, 0, 0}, s2, {7, 0, 0}, s3});
    bool crowd = true;
    LList<particle>* list = dla::getAdja(cluster, particle(0, 0, 0), 1, 3, 0.05f, crowd);
    ASSERT_NE(list, nullptr);
    const std::vector<particle> got = items(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(same(got[0], s1));
    EXPECT_TRUE(same(got[1], s2));
    EXPECT_TRUE(same(got[2], s3));
    delete list;
}

// The scan against a plain restatement of its outcome on random clusters.
TEST(GetAdja, MatchesTheOutcomeRuleOnRandomClusters) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int> lim(1, 6);
    const float ts[] = {0.05f, 0.3f, 0.5f, 1.0f};
    for (int round = 0; round < 2000; ++round) {
        std::vector<particle> file;
        const int n = count(gen);
        for (int i = 0; i < n; ++i) file.emplace_back(coord(gen), coord(gen), coord(gen));
        LList<particle> cluster;
        grow(cluster, file);
        // Halving keeps the glider within 1 of the centre on each axis, where the cluster
        // surrounds it and hits are more frequent.
        const particle g(coord(gen) / 2, coord(gen) / 2, coord(gen) / 2);
        const int min = lim(gen);
        // The second draw adds 0 to 5, so max is never below min.
        const int max = min + lim(gen) - 1;
        const float t = ts[round % 4];

        std::vector<particle> hits;
        for (particle p : file) {
            const float d = dla::distance(g, p);
            if (d >= 1.0 - t && d <= 1.0 + t) hits.push_back(p);
        }
        // The flag repeats every three rounds and the width every four, so within twelve rounds
        // each width meets both starting values of crowd.
        const bool before = (round % 3) == 0;
        bool crowd = before;
        LList<particle>* list = dla::getAdja(cluster, g, min, max, t, crowd);
        const int k = static_cast<int>(hits.size());
        if (k > max) {
            EXPECT_EQ(list, nullptr);
            EXPECT_TRUE(crowd);
        } else if (k < min) {
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(crowd, before);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_FALSE(crowd);
            EXPECT_EQ(list->size, k);
            const std::vector<particle> got = items(list);
            ASSERT_EQ(got.size(), hits.size());
            for (size_t i = 0; i < hits.size(); ++i) EXPECT_TRUE(same(got[i], hits[i]));
        }
        delete list;
    }
}

}  // namespace

namespace {

// The band as a range of sums must say hit for exactly the sums whose float root the band test
// takes: held against that test on the sums within a few places of both ends of the range, and
// on random sums, for bands of every kind.
TEST(BandSums, HoldExactlyWhereTheFloatRootLiesInTheBand) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The reference: root in double, rounded to float, then compared with both bounds, which are
    // inclusive.
    auto inBand = [](const dla::band& b, double sum) {
        const double d = static_cast<float>(std::sqrt(sum));
        return d <= b.upper && d >= b.lower;
    };
    std::mt19937_64 rng(6);
    // A width of 0 leaves only distance 1, 1.2 puts the lower bound below zero, and a negative
    // width puts the lower bound above the upper, so that nothing fits.
    for (const float t : {0.05f, 0.0f, 1.0f, 1.2f, 0.3333333f, 1e-7f, -0.5f, -3.0f, 1e30f, nan}) {
        const dla::band b(t);
        const dla::band_sums sums(b);
        std::vector<double> probes = {0.0, 1.0, 0.25, 4.0};
        for (const double edge : {sums.lowest, sums.highest})
            if (std::isfinite(edge))
                for (double s = edge, k = 0; k < 6; ++k) {
                    probes.push_back(s);
                    // Probes above the edge: the next double up, then steps of less than one
                    // double's spacing, while s walks down from the edge one double at a time.
                    probes.push_back(std::nextafter(edge, 1e300) + k * (edge * 1e-16));
                    s = std::nextafter(s, -1.0);
                }
        // 53 random bits scaled by 2^-51 lie in [0, 4), so the sums lie below 36 and the distances
        // below 6.
        for (int i = 0; i < 2000; ++i) probes.push_back(std::ldexp(static_cast<double>(rng() >> 11), -51) * 9.0);
        for (const double s : probes)
            if (s >= 0) {
                ASSERT_EQ(sums.holds(s), inBand(b, s)) << "t " << t << " sum " << s;
            }
        EXPECT_FALSE(sums.holds(std::numeric_limits<double>::quiet_NaN()));
    }
    // A band without end takes an infinite distance; one that ends does not.
    EXPECT_TRUE(dla::band_sums(dla::band(inf)).holds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(dla::band_sums(dla::band(-inf)).holds(1.0));
    EXPECT_FALSE(dla::band_sums(dla::band(0.05f)).holds(std::numeric_limits<double>::infinity()));
}

TEST(BandSums, FloatRootRoundsAsTheCastToFloatDoes) {
    const double largest = std::numeric_limits<float>::max();
    EXPECT_EQ(dla::floatRoot(2.0), static_cast<double>(static_cast<float>(std::sqrt(2.0))));
    EXPECT_EQ(dla::floatRoot(largest * largest), largest);
    EXPECT_EQ(dla::floatRoot(0x1.fffffefffp127 * 0x1.fffffefffp127), largest);  // below halfway: down
    // Just above the midpoint between the largest float and 2^128, so rounding to float gives
    // infinity; the square itself still fits in a double.
    EXPECT_EQ(dla::floatRoot(0x1.ffffff001p127 * 0x1.ffffff001p127), std::numeric_limits<double>::infinity());
    EXPECT_EQ(dla::floatRoot(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(dla::floatRoot(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
