// The meshes a disc plan builds, read back by the program's own OBJ reader: one sphere a track,
// in track order, on the ring around the logo and looking as the plan says; the logo's letters on
// their stage; the two flakes.
#include "DiscMeshes.h"
#include "Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The OBJ text read as the program reads a mesh member, with its groups' bounds.
std::unique_ptr<TMesh> Read(const TObjBuilder& obj) {
    const std::string text = obj.Text();
    TMemoryStream stream(std::vector<std::uint8_t>(text.begin(), text.end()));
    auto mesh = std::make_unique<TMesh>();
    mesh->LoadFromStream(stream);
    mesh->BuildInterleaved();
    CalcGroupBounds(*mesh);
    return mesh;
}

TDiscMeshPlan Plan(int spheres, std::vector<TSphereLook> looks, double bob) {
    TDiscMeshPlan plan;
    plan.Spheres = spheres;
    plan.SphereLooks = std::move(looks);
    plan.SphereBob = bob;
    return plan;
}

} // namespace

TEST(DiscMeshes, EachTrackHasItsSphereOnTheRingAsThePlanSays) {
    const std::vector<TSphereLook> sample = TDiscMeshPlan().SphereLooks;
    const struct {
        const char* What;
        TDiscMeshPlan Plan;
        std::vector<std::string> Materials; // of the groups, in order
    } cases[] = {
        {"seven tracks: the five looks, then again",
         Plan(7, sample, 2.5),
         {"candy", "wreath", "frost", "ruby", "glass", "candy", "wreath"}},
        {"one track, level", Plan(1, {{"only"}}, 0), {"only"}},
        {"no looks given", Plan(3, {}, 2.5), {"spheres", "spheres", "spheres"}},
        {"no tracks", Plan(0, sample, 2.5), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::unique_ptr<TMesh> mesh = Read(BuildDiscMeshes(c.Plan).Spheres);
        ASSERT_EQ(mesh->GroupCount, static_cast<std::int32_t>(c.Materials.size()));
        for (int i = 0; i < mesh->GroupCount; ++i) {
            const TWaveFrontObj& group = mesh->Groups[i];
            EXPECT_EQ(group.Name, "kugel" + std::to_string(i + 1));
            EXPECT_EQ(group.MaterialName, c.Materials[i]) << group.Name;
            EXPECT_GT(group.TriangleCount, 100) << group.Name;
            // Evenly around the ring, in track order, rising and sinking with the bob.
            const double a = 2 * std::numbers::pi * i / mesh->GroupCount;
            EXPECT_NEAR(group.Center.x, 30 * std::sin(a), 0.2) << group.Name;
            EXPECT_NEAR(group.Center.z, 30 * std::cos(a), 0.2) << group.Name;
            EXPECT_NEAR(group.Center.y, 35 + c.Plan.SphereBob * std::cos(3 * a), 0.2) << group.Name;
            EXPECT_NEAR(group.Radius, 7.5, 0.1) << group.Name;
        }
    }
}

TEST(DiscMeshes, LooksDivideAndWrapTheSphere) {
    // A finer division gives more triangles; the texture wraps as often as the look says.
    const std::unique_ptr<TMesh> coarse =
        Read(BuildDiscMeshes(Plan(1, {{"a", 10, 14, 1, 1}}, 0)).Spheres);
    const std::unique_ptr<TMesh> fine =
        Read(BuildDiscMeshes(Plan(1, {{"a", 24, 32, 4, 2}}, 0)).Spheres);
    ASSERT_EQ(coarse->GroupCount, 1);
    ASSERT_EQ(fine->GroupCount, 1);
    EXPECT_GT(fine->Groups[0].TriangleCount, 4 * coarse->Groups[0].TriangleCount);
    const auto largestU = [](const TMesh& mesh) {
        float largest = 0;
        for (std::int32_t i = 0; i < mesh.TexCoordCount; ++i) {
            largest = std::max(largest, mesh.TexCoords[i].u);
        }
        return largest;
    };
    EXPECT_FLOAT_EQ(largestU(*coarse), 1.0f);
    EXPECT_FLOAT_EQ(largestU(*fine), 4.0f);
}

TEST(DiscMeshes, LogoStandsOnItsStageAndTheFlakesAreWhatThePlanNames) {
    TDiscMeshPlan plain;
    TDiscMeshPlan fine;
    fine.StageRings = 12;
    fine.StageSpokes = 96;
    fine.FlakeA = {"a star", "cold", 2.4, 48};
    fine.FlakeB = {"a star", "warm", 1.8, 16};
    const TDiscMeshes plainMeshes = BuildDiscMeshes(plain);
    const TDiscMeshes fineMeshes = BuildDiscMeshes(fine);

    for (const TDiscMeshes* meshes : {&plainMeshes, &fineMeshes}) {
        const std::unique_ptr<TMesh> logo = Read(meshes->Logo);
        ASSERT_EQ(logo->GroupCount, 2);
        EXPECT_EQ(logo->Groups[0].Name, "letters");
        EXPECT_EQ(logo->Groups[0].MaterialName, "logo");
        EXPECT_EQ(logo->Groups[1].Name, "stage");
        EXPECT_EQ(logo->Groups[1].MaterialName, "stage");
        EXPECT_GT(logo->Groups[0].TriangleCount, 0);
        // The letters stand above the stage's plane, within its rim.
        EXPECT_GT(logo->Groups[0].Center.y, logo->Groups[1].Center.y);
        EXPECT_LT(logo->Groups[0].Radius, logo->Groups[1].Radius);
    }
    EXPECT_GT(fineMeshes.Logo.TriangleCount(), plainMeshes.Logo.TriangleCount());

    const struct {
        const TObjBuilder& Flake;
        const char* Material;
    } flakes[] = {{plainMeshes.FlakeA, "flake_cold"},
                  {plainMeshes.FlakeB, "flake_warm"},
                  {fineMeshes.FlakeA, "cold"},
                  {fineMeshes.FlakeB, "warm"}};
    for (const auto& f : flakes) {
        const std::unique_ptr<TMesh> flake = Read(f.Flake);
        ASSERT_EQ(flake->GroupCount, 1);
        EXPECT_EQ(flake->Groups[0].Name, "flake");
        EXPECT_EQ(flake->Groups[0].MaterialName, f.Material);
        EXPECT_GT(flake->Groups[0].TriangleCount, 0);
    }
    // A star of 48 points has more triangles than one of 8, and six arms are no star.
    EXPECT_GT(fineMeshes.FlakeA.TriangleCount(), plainMeshes.FlakeB.TriangleCount());
    EXPECT_NE(plainMeshes.FlakeA.Text(), fineMeshes.FlakeA.Text());
}
