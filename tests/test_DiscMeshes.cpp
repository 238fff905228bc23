// The meshes a disc plan builds, read back by the program's own OBJ reader: one sphere a track,
// in track order, on the ring around the logo and looking as the plan says; the logo's letters on
// their stage, or letters from a picture of them; the two flakes. Placed spheres stand where the
// plan puts them.
#include "DiscMeshes.h"
#include "Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(DiscMeshes, PlacedSpheresStandWhereThePlanPutsThem) {
    // The tilted ring of a made disc: the places are the plan's, not the level ring's, and the
    // sphere count is theirs.
    for (int count : {1, 5, 16}) {
        SCOPED_TRACE(count);
        TDiscMeshPlan plan;
        plan.Spheres = 3; // the places win
        plan.SpherePlaces = TiltedRing(count);
        const std::unique_ptr<TMesh> mesh = Read(BuildDiscMeshes(plan).Spheres);
        ASSERT_EQ(mesh->GroupCount, count);
        for (int i = 0; i < count; ++i) {
            const TSpherePlace& place = plan.SpherePlaces[static_cast<std::size_t>(i)];
            EXPECT_NEAR(mesh->Groups[i].Center.x, place.Centre.X, 0.2) << i;
            EXPECT_NEAR(mesh->Groups[i].Center.y, place.Centre.Y, 0.2) << i;
            EXPECT_NEAR(mesh->Groups[i].Center.z, place.Centre.Z, 0.2) << i;
            EXPECT_NEAR(mesh->Groups[i].Radius, place.Radius, 0.1) << i;
        }
    }
    // Sphere 0 stands on top at the far side, and more spheres are smaller ones.
    EXPECT_GT(TiltedRing(5)[0].Centre.Y, TiltedRing(5)[2].Centre.Y);
    EXPECT_LT(TiltedRing(5)[0].Centre.Z, 0);
    EXPECT_LT(TiltedRing(16)[0].Radius, TiltedRing(5)[0].Radius);
    EXPECT_EQ(TiltedRing(40).size(), static_cast<std::size_t>(MaxRingSpheres));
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

    // Letters from a picture in place of the known ones: as wide as the picture's cells.
    TDiscMeshPlan spelled;
    spelled.LogoMask = {"#.#", "###"};
    spelled.LetterCell = 2;
    const std::unique_ptr<TMesh> letters = Read(BuildDiscMeshes(spelled).Logo);
    ASSERT_EQ(letters->GroupCount, 2);
    EXPECT_EQ(letters->Groups[0].Name, "letters");
    float left = 1e9f, right = -1e9f, top = -1e9f;
    for (std::int32_t i = 0; i < letters->VertexCount; ++i) {
        if (letters->Vertices[i].Position.y > 0.01f) { // the stage lies on y = 0
            left = std::min(left, letters->Vertices[i].Position.x);
            right = std::max(right, letters->Vertices[i].Position.x);
        }
        top = std::max(top, letters->Vertices[i].Position.y);
    }
    EXPECT_FLOAT_EQ(left, -3);
    EXPECT_FLOAT_EQ(right, 3);
    EXPECT_FLOAT_EQ(top, 4);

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
