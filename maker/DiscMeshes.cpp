// The four meshes of a disc, built from a plan, and the two rings the spheres stand on.
#include "DiscMeshes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns a plan into four OBJ builders: two flakes, the logo with its stage, and the spheres.
// BuildDiscMeshes takes sphere positions from the plan or falls back to LevelRing, while
// TiltedRing only computes positions that a caller can put into the plan. In each builder a group
// is opened before its shape is added, as Face demands.
constexpr double Pi = std::numbers::pi;
// The logo's depth and the radius of its stage.
constexpr double LetterDepth = 3.0;
constexpr double StageRadius = 46;

TObjBuilder Flake(const TFlakeLook& look) {
    TObjBuilder flake(look.Comment);
    flake.Group("flake", look.Material);
    if (look.StarPoints > 0) {
        AddStarFlake(flake, look.Radius, look.StarPoints);
    } else {
        AddSixArmedFlake(flake, look.Radius);
    }
    return flake;
}

} // namespace

std::vector<TSpherePlace> LevelRing(int count, double bob) {
    // Three crests go round the ring. With five spheres and bob 2.5, sphere 0 is at height 37.5
    // and sphere 1 at about 33.
    constexpr double RingRadius = 30, RingHeight = 35, SphereRadius = 7.5;
    std::vector<TSpherePlace> places;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * Pi * static_cast<double>(i) / static_cast<double>(count);
        places.push_back({{RingRadius * std::sin(a), RingHeight + bob * std::cos(3 * a),
                           RingRadius * std::cos(a)},
                          SphereRadius});
    }
    return places;
}

std::vector<TSpherePlace> TiltedRing(int count) {
    constexpr double RingRadius = 22, CentreY = 35;
    count = std::clamp(count, 1, MaxRingSpheres);
    // The straight distance between neighbouring centres. One sphere has no neighbour and sin(Pi)
    // would shrink it to nothing, so the diameter stands in.
    const double neighbours = count > 1 ? 2 * RingRadius * std::sin(Pi / count) : 2 * RingRadius;
    const double radius = std::min(7.5, 0.42 * neighbours);
    // Five spheres get radius 7.5 and a tilt of about 23 degrees; sixteen get about 3.6 and reach
    // the 60 degree cap. The inner min keeps the argument within the range of acos.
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

TDiscMeshes BuildDiscMeshes(const TDiscMeshPlan& plan) {
    TObjBuilder spheres(plan.SpheresComment);
    // The fallback look keeps the list from being empty, as its size is a divisor below.
    const std::vector<TSphereLook> looks =
        plan.SphereLooks.empty() ? std::vector<TSphereLook>{{"spheres"}} : plan.SphereLooks;
    const std::vector<TSpherePlace> places =
        plan.SpherePlaces.empty() ? LevelRing(plan.Spheres, plan.SphereBob) : plan.SpherePlaces;
    for (std::size_t i = 0; i < places.size(); ++i) {
        // With five looks, the sixth sphere starts again at the first.
        const TSphereLook& look = looks[i % looks.size()];
        spheres.Group("kugel" + std::to_string(i + 1), look.Material);
        AddSphere(spheres, places[i].Centre, places[i].Radius, look.Stacks, look.Slices,
                  look.URepeat, look.VRepeat);
    }
    TObjBuilder logo(plan.LogoComment);
    logo.Group("letters", "logo");
    if (plan.LogoMask.empty()) {
        AddBlockText(logo, plan.LogoText, plan.LetterCell, LetterDepth);
    } else {
        AddBlockMask(logo, plan.LogoMask, plan.LetterCell, LetterDepth);
    }
    logo.Group("stage", "stage");
    AddStageDisc(logo, StageRadius, plan.StageRings, plan.StageSpokes);
    // Must follow the member order of TDiscMeshes, since the values are matched by position.
    return {Flake(plan.FlakeA), Flake(plan.FlakeB), std::move(logo), std::move(spheres)};
}
