#include "geometry.h"

#include <cmath>


namespace dla {

namespace {

// Squares each difference in double, sums them as (x + y) + z and rounds the root to float once.
// The square is a plain multiplication: pow(d, 2.0) is exactly the correctly rounded square,
// which g++ itself turns into d * d when optimising; writing it out keeps debug and optimised
// builds identical.
float euclid(double dx, double dy, double dz) {
    return static_cast<float>(std::sqrt(sumOfSquares(dx, dy, dz)));
}

}  // namespace

float distance(particle a, particle b) {
    return euclid(static_cast<double>(a.x) - static_cast<double>(b.x),
                  static_cast<double>(a.y) - static_cast<double>(b.y),
                  static_cast<double>(a.z) - static_cast<double>(b.z));
}

float disto(particle a) {
    return euclid(static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z));
}

LList<particle>* getAdja(LList<particle>& cluster, particle a, int min, int max, float t,
                         bool& crowd) {
    const band touching(t);
    LList<particle>* result = nullptr;
    int32_t hits = 0;
    for (LListIter<particle> scan(cluster); !scan.atEnd(); scan.step()) {
        const particle p = scan.item();
        if (!touching.touches(a, p)) continue;
        if (result == nullptr) result = new LList<particle>();
        ++hits;
        if (hits > max) {
            crowd = true;
            delete result;
            return nullptr;
        }
        // Prepending while the cluster is walked newest first leaves the hits oldest first.
        result->insert(p, false);
    }
    if (hits < min) {
        delete result;
        return nullptr;
    }
    crowd = false;
    return result;
}

}  // namespace dla
