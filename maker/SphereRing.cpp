// The ring's geometry.
#include "SphereRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Places the spheres in three steps: the radius from the chord between neighbours, the tilt from
// that radius, then each centre from its angle.
std::vector<TSpherePlace> SphereRing(int count) {
    constexpr double Pi = std::numbers::pi;
    constexpr double RingRadius = 22, CentreY = 35;
    count = std::clamp(count, 1, MaxRingSpheres);
    const double neighbours = count > 1 ? 2 * RingRadius * std::sin(Pi / count) : 2 * RingRadius;
    const double radius = std::min(7.5, 0.42 * neighbours);
    // For radius 7.5 this is acos(20.25 / 22), about 23 degrees; small spheres reach the limit of
    // 60.
    const double tilt = std::min(Pi / 3, std::acos(std::min(1.0, 2.7 * radius / RingRadius)));
    std::vector<TSpherePlace> places;
    for (int i = 0; i < count; ++i) {
        const double a = Pi - 2 * Pi * i / count; // pi: the far side
        places.push_back(
            {{RingRadius * std::sin(a), CentreY - RingRadius * std::cos(a) * std::sin(tilt),
              RingRadius * std::cos(a) * std::cos(tilt)},
             radius});
    }
    return places;
}
