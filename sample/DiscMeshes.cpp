// The four meshes of a disc, built from a plan.
#include "DiscMeshes.h"

#include <cmath>
#include <numbers>

namespace {

// The spheres stand on a ring of this radius, at this height, around the logo.
constexpr double RingRadius = 30;
constexpr double RingHeight = 35;
constexpr double SphereRadius = 7.5;
// The logo's letter cells and depth, and the radius of its stage.
constexpr double LetterCell = 1.3;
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

TDiscMeshes BuildDiscMeshes(const TDiscMeshPlan& plan) {
    TObjBuilder spheres(plan.SpheresComment);
    const std::vector<TSphereLook> looks =
        plan.SphereLooks.empty() ? std::vector<TSphereLook>{{"spheres"}} : plan.SphereLooks;
    for (int i = 0; i < plan.Spheres; ++i) {
        const double a =
            2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(plan.Spheres);
        const TSphereLook& look = looks[static_cast<std::size_t>(i) % looks.size()];
        spheres.Group("kugel" + std::to_string(i + 1), look.Material);
        const TPoint3 centre{RingRadius * std::sin(a),
                             RingHeight + plan.SphereBob * std::cos(3 * a),
                             RingRadius * std::cos(a)};
        AddSphere(spheres, centre, SphereRadius, look.Stacks, look.Slices, look.URepeat,
                  look.VRepeat);
    }
    TObjBuilder logo(plan.LogoComment);
    logo.Group("letters", "logo");
    AddBlockText(logo, plan.LogoText, LetterCell, LetterDepth);
    logo.Group("stage", "stage");
    AddStageDisc(logo, StageRadius, plan.StageRings, plan.StageSpokes);
    return {Flake(plan.FlakeA), Flake(plan.FlakeB), std::move(logo), std::move(spheres)};
}
