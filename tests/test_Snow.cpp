// Snowflakes: the new-flake draws, the step with its drift and rebirth, the heading and pose, and
// the drawing in a real context (which mesh a flake shows, turned by the camera's heading).
#include "Renderer.h"
#include "Snow.h"

#include "Camera.h"
#include "GLTestContext.h"
#include "Material.h"
#include "Mesh.h"
#include "PresentSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// The next number the generator gives as a [0, 1) value, without taking it from the flakes'.
double Peek(std::mt19937& generator) {
    return double(generator()) / 4294967296.0;
}

} // namespace

TEST(SnowBirth, StartUpFillRanges) {
    TSnow snow;
    snow.Seed(12345);
    snow.Fill();
    ASSERT_EQ(snow.FlakeCount, 500);
    ASSERT_EQ(snow.Flakes.size(), 500u);
    std::set<std::int32_t> kinds;
    for (const TFlake& f : snow.Flakes) {
        EXPECT_GE(f.Size, 1.0f);
        EXPECT_LT(f.Size, 2.5f);
        kinds.insert(f.Kind);
        for (float coordinate : {f.Position.x, f.Position.z}) {
            EXPECT_EQ(coordinate, std::floor(coordinate));
            EXPECT_GE(coordinate, -100.0f);
            EXPECT_LE(coordinate, 99.0f);
        }
        EXPECT_EQ(f.Position.y, std::floor(f.Position.y));
        EXPECT_GE(f.Position.y, 0.0f);
        EXPECT_LE(f.Position.y, 199.0f);
        EXPECT_GE(f.Velocity.x, -0.5f);
        EXPECT_LT(f.Velocity.x, 0.5f);
        EXPECT_GT(f.Velocity.y, -1.0f - 1e-6f);
        EXPECT_LE(f.Velocity.y, -0.5f);
        EXPECT_GE(f.Velocity.z, -0.5f);
        EXPECT_LT(f.Velocity.z, 0.5f);
    }
    EXPECT_EQ(kinds, (std::set<std::int32_t>{0, 1}));

    // The same seed gives the same flakes; the clock seeds differently each run.
    TSnow again;
    again.Seed(12345);
    again.Fill();
    EXPECT_EQ(again.Flakes[499].Position.x, snow.Flakes[499].Position.x);
    EXPECT_EQ(again.Flakes[499].Velocity.y, snow.Flakes[499].Velocity.y);
}

TEST(SnowBirth, DrawOrderOfStartUpAndRebirth) {
    for (bool reborn : {false, true}) {
        TSnow snow;
        snow.Seed(7);
        std::mt19937 copy = snow.Random;
        const double r[8] = {Peek(copy), Peek(copy), Peek(copy), Peek(copy),
                             Peek(copy), Peek(copy), Peek(copy), Peek(copy)};
        TFlake f;
        snow.NewFlake(f, reborn);
        // Size, kind, x, (y at start-up), z, then the three velocities.
        const int v = reborn ? 4 : 5;
        EXPECT_EQ(f.Size, float(r[0] * 1.5 + 1));
        EXPECT_EQ(f.Kind, r[1] < 0.5 ? 0 : 1);
        EXPECT_EQ(f.Position.x, std::floor(r[2] * 200) - 100);
        EXPECT_EQ(f.Position.y, reborn ? 200.0f : std::floor(r[3] * 200));
        EXPECT_EQ(f.Position.z, std::floor(r[v - 1] * 200) - 100);
        EXPECT_EQ(f.Velocity.x, float((r[v] * 2 - 1) * 0.5));
        EXPECT_EQ(f.Velocity.y, float((-1 - r[v + 1]) * 0.5));
        EXPECT_EQ(f.Velocity.z, float((r[v + 2] * 2 - 1) * 0.5));
        // Rebirth takes one draw fewer: nothing beyond the eight (or seven) was used.
        std::mt19937 expected(7);
        expected.discard(reborn ? 7 : 8);
        EXPECT_EQ(snow.Random, expected) << "reborn " << reborn;
    }
}

TEST(SnowStep, TimeUnits) {
    struct Case {
        std::uint32_t Now, Last;
        float Dt;
    };
    const Case cases[] = {
        {0, 0, 0},    {20, 0, 1}, {1020, 1000, 1}, {200, 0, 10}, {5, 0xFFFFFFFBu, 0.5f},
        {7, 0, 0.35f}};
    for (const Case& c : cases) {
        EXPECT_EQ(TSnow::StepTime(c.Now, c.Last), c.Dt) << c.Now << " - " << c.Last;
    }
}

TEST(SnowStep, NoTimeMovesNothingAndFiresNoDrift) {
    TSnow snow;
    snow.Seed(99);
    snow.Fill();
    const std::vector<TFlake> before = snow.Flakes;
    for (TFlake& f : snow.Flakes) {
        snow.StepFlake(f, 0);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(std::memcmp(&before[i], &snow.Flakes[i], sizeof(TFlake)), 0) << "flake " << i;
    }
}

TEST(SnowStep, LongStepFiresEveryDrift) {
    TSnow snow;
    snow.Seed(5);
    TFlake f;
    f.Position = {0, 150, 0};
    f.Velocity = {0.25f, -0.75f, -0.25f};
    std::mt19937 copy = snow.Random;
    double r[6];
    for (double& value : r) {
        value = Peek(copy);
    }
    snow.StepFlake(f, 10);
    // Moved by ten units of the old velocity, then three drifts, each a test and a step.
    EXPECT_EQ(f.Position.x, 2.5f);
    EXPECT_EQ(f.Position.y, 142.5f);
    EXPECT_EQ(f.Position.z, -2.5f);
    EXPECT_EQ(f.Velocity.x, float(0.25 + r[1] * 0.2 - 0.1));
    EXPECT_EQ(f.Velocity.z, float(-0.25 + r[3] * 0.2 - 0.1));
    EXPECT_EQ(f.Velocity.y, float(-0.75 + r[5] * 0.1 - 0.06));
    EXPECT_EQ(snow.Random, copy);
}

TEST(SnowStep, RebirthBelowTheGround) {
    struct Case {
        float Height, Fall;
        bool Reborn;
    };
    const Case cases[] = {{0.5f, -0.5f, false}, {0, -0.001f, true}, {0.25f, -1, true}};
    for (const Case& c : cases) {
        TSnow snow;
        snow.Seed(3);
        TFlake f;
        f.Position = {10, c.Height, 20};
        f.Velocity = {0, c.Fall, 0};
        snow.StepFlake(f, 1);
        if (c.Reborn) {
            EXPECT_EQ(f.Position.y, 200.0f) << c.Height;
            EXPECT_GE(f.Size, 1.0f);
            EXPECT_LE(f.Velocity.y, -0.5f);
        } else {
            EXPECT_EQ(f.Position.y, 0.0f) << c.Height;
            EXPECT_EQ(f.Position.x, 10.0f);
        }
    }
}

TEST(SnowDraw, Heading) {
    struct Case {
        TVector3f Direction;
        float Yaw;
    };
    const Case cases[] = {{{0, 0, 1}, 0}, {{1, 0, 0}, 90}, {{-1, 0, 0}, -90}, {{0, 0, -1}, 180}};
    for (const Case& c : cases) {
        EXPECT_NEAR(std::fabs(TSnow::Yaw(c.Direction)), std::fabs(c.Yaw), 1e-4f);
        if (c.Yaw != 180) {
            EXPECT_NEAR(TSnow::Yaw(c.Direction), c.Yaw, 1e-4f);
        }
    }
}

TEST(SnowDraw, PoseScalesWithSizeAndSpinsWithHeightSizeAndDrift) {
    struct Case {
        TVector3f Position;
        float Size, DriftX;
        float Scale, Spin;
    };
    const Case cases[] = {
        {{3, 100, -4}, 1, 0.25f, 0.7f, 125},
        {{0, 40, 0}, 2.5f, -0.5f, 1.75f, -250},
        {{-7, 0, 9}, 2, 0.5f, 1.4f, 0},  // on the ground: no spin
        {{0, 10, 0}, 1.5f, 0, 1.05f, 0}, // falling straight: no spin
    };
    for (const Case& c : cases) {
        TFlake flake;
        flake.Position = c.Position;
        flake.Size = c.Size;
        flake.Velocity = {c.DriftX, -0.75f, 0.125f};
        const TFlakePose pose = TSnow::Pose(flake, -90);
        EXPECT_EQ(pose.Position.x, c.Position.x);
        EXPECT_EQ(pose.Position.y, c.Position.y);
        EXPECT_EQ(pose.Position.z, c.Position.z);
        EXPECT_EQ(pose.Yaw, -90.0f);
        EXPECT_FLOAT_EQ(pose.Scale, c.Scale) << "size " << c.Size;
        EXPECT_FLOAT_EQ(pose.Spin, c.Spin) << "height " << c.Position.y;
    }
}

TEST(SnowDraw, KindPicksTheMeshTurnedToTheHeading) {
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.Valid());
    TRenderer renderer(TGLOffer::OfCurrentContext(), &GLTestContext::Resolve);
    // Two flake shapes on either side of their own vertical axis.
    auto flakeA = testsupport::MeshFromObj(testsupport::RectangleObj(-9, -3, -1, 3), "A");
    auto flakeB = testsupport::MeshFromObj(testsupport::RectangleObj(1, -3, 9, 3), "B");
    TCamera camera;
    camera.Fov = 60;
    camera.Aspect = 1;
    camera.ZNear = 1;
    camera.ZFar = 100;
    camera.Eye = {0, 10, 10};
    camera.Target = {0, 10, 0}; // looking along -z: the flakes turn by 180 degrees

    struct Case {
        std::int32_t Kind;
        bool WithB;
        bool LeftLit, RightLit;
    };
    // Turned half round, the left-hand shape A shows on the right of the view.
    const Case cases[] = {{1, true, false, true}, {0, true, true, false}, {0, false, false, false}};
    for (const Case& c : cases) {
        TSnow snow;
        snow.Seed(1);
        snow.FlakeCount = 1;
        snow.Flakes.resize(1);
        snow.Flakes[0].Position = {0, 10, 0};
        snow.Flakes[0].Velocity = {0, -0.5f, 0};
        snow.Flakes[0].Size = 1;
        snow.Flakes[0].Kind = c.Kind;
        snow.LastSnowTick = 1000;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.Apply();
        GLfloat before[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        glEnable(GL_BLEND);

        snow.DrawSnow(renderer, camera, flakeA.get(), c.WithB ? flakeB.get() : nullptr, 1040);

        const auto pixels = gl.ReadPixels(0, 0, 64, 64);
        const auto lit = [&](int x, int y) { return pixels[(y * 64 + x) * 4] > 128; };
        EXPECT_EQ(lit(14, 32), c.LeftLit) << "kind " << c.Kind;
        EXPECT_EQ(lit(50, 32), c.RightLit) << "kind " << c.Kind;
        EXPECT_FALSE(lit(32, 32)); // the gap between the shapes around the axis
        // Drawn where it stood, then moved by two time units; drawing or not.
        EXPECT_EQ(snow.Flakes[0].Position.y, 9.0f);
        EXPECT_EQ(snow.LastSnowTick, 1040u);
        GLfloat after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
}

// Where the renderer draws instances, the snow of a start-up fill draws in two calls what the
// flake-by-flake path draws, within the rasterizer's spread at the flakes' edges, and steps every
// flake and the generator as that path does. Flakes of one mesh overlap flakes of the other, so
// drawing them mesh by mesh would show where the adding of their colours depended on the order.
TEST(SnowDraw, InstancesDrawTheSameSnowAsFlakeByFlake) {
    GLTestContext gl(128, 128);
    ASSERT_TRUE(gl.Valid());
    TRenderer instanced(TGLOffer::OfCurrentContext(), &GLTestContext::Resolve);
    ASSERT_TRUE(instanced.DrawsInstances()) << "Mesa's software renderer draws instances";
    TRenderer oneByOne(TGLOffer::OpenGL11(), &GLTestContext::Resolve);
    ASSERT_FALSE(oneByOne.DrawsInstances());

    const auto additive = [](std::array<float, 4> colour, GLenum source) {
        TMaterial material;
        material.Prepared = 1;
        material.Lighting = false;
        material.ZWrite = false;
        material.Blend = true;
        material.BlendSrc = source;
        material.BlendDst = GL_ONE;
        material.Color = colour;
        return material;
    };
    // Colours of whole and half levels: a half level shows a colour that reaches the fragments
    // otherwise than fixed function's, rounded the other way.
    TMaterial cold = additive({0.2f, 0.1f, 0.05f, 1}, GL_ONE);
    TMaterial warm = additive({0.05f, 0.15f, 0.3f, 0.5f}, GL_SRC_ALPHA);
    auto flakeA = testsupport::MeshFromObj(testsupport::RectangleObj(-2, -2, 2, 1), "A");
    auto flakeB = testsupport::MeshFromObj(testsupport::RectangleObj(-1, -3, 3, 3), "B");
    flakeA->Groups[0].Material = &cold;
    flakeB->Groups[0].Material = &warm;
    flakeB->Translation = {0.5f, 0, 0};
    flakeB->Scale = {1.5f, 1, 1};
    TCamera camera;
    camera.Fov = 70;
    camera.Aspect = 1;
    camera.ZNear = 1;
    camera.ZFar = 400;
    camera.Eye = {30, 120, 170};
    camera.Target = {0, 90, 0};

    TSnow snow;
    snow.Seed(2004);
    snow.Fill();
    snow.LastSnowTick = 1000;
    struct TRun {
        TRenderer* Renderer;
        TSnow Snow;
        std::vector<std::uint8_t> Picture;
    };
    TRun runs[2] = {{&instanced, snow, {}}, {&oneByOne, snow, {}}};
    for (TRun& run : runs) {
        run.Renderer->PrepareMesh(*flakeA);
        run.Renderer->PrepareMesh(*flakeB);
        EXPECT_EQ(run.Renderer->CanDrawInstances(*flakeA, false), run.Renderer == &instanced);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.Apply();
        // Two frames: the second draws the flakes where the first step moved them.
        run.Snow.DrawSnow(*run.Renderer, camera, flakeA.get(), flakeB.get(), 1040);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        run.Snow.DrawSnow(*run.Renderer, camera, flakeA.get(), flakeB.get(), 1100);
        run.Picture = gl.ReadPixels(0, 0, 128, 128);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
    }
    const TSnow &a = runs[0].Snow, &b = runs[1].Snow;
    ASSERT_EQ(a.Flakes.size(), b.Flakes.size());
    for (std::size_t i = 0; i < a.Flakes.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.Flakes[i], &b.Flakes[i], sizeof(TFlake)), 0) << "flake " << i;
    }
    std::mt19937 generatorA = a.Random, generatorB = b.Random;
    EXPECT_EQ(generatorA(), generatorB());
    EXPECT_EQ(a.LastSnowTick, b.LastSnowTick);

    // The same picture, but for edge pixels a flake covers on one path and not the other.
    int lit = 0, differing = 0;
    for (std::size_t i = 0; i < runs[0].Picture.size(); i += 4) {
        int difference = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            difference = std::max(
                difference, std::abs(int(runs[0].Picture[i + c]) - int(runs[1].Picture[i + c])));
        }
        differing += difference > 0 ? 1 : 0;
        lit += runs[1].Picture[i] + runs[1].Picture[i + 2] > 40 ? 1 : 0;
    }
    EXPECT_GT(lit, 128 * 128 / 10) << "the flakes are in view";
    EXPECT_LE(differing, 128 * 128 / 200);
}

// A flake is left out only where no part of it can reach the view: its sphere wholly beyond one
// of the six planes, each side widened by two pixels. The eye looks down -z through a 90-degree
// square frustum from 1 to 100 (at depth 10 the view spans -10 to 10), 100 x 100 pixels.
TEST(SnowDraw, OnlyFlakesWhollyOutsideTheViewAreLeftOut) {
    const double n = 1, f = 100;
    std::array<double, 16> toClip{}; // column-major: x, y as they are, z and w of a perspective
    toClip[0] = 1;
    toClip[5] = 1;
    toClip[10] = -(f + n) / (f - n);
    toClip[11] = -1;
    toClip[14] = -2 * f * n / (f - n);
    struct TCase {
        const char* What;
        TVector3f Centre;
        double Radius;
        bool Shows;
    };
    const TCase cases[] = {
        {"in the middle", {0, 0, -10}, 1, true},
        {"its edge across the left side", {-10.9f, 0, -10}, 1, true},
        {"just past the left side, within the widening", {-10.2f, 0, -10}, 0.01, true},
        {"wholly past the left side", {-12, 0, -10}, 1, false},
        {"wholly above the top", {0, 12, -10}, 1, false},
        {"wholly below the bottom", {0, -12, -10}, 1, false},
        {"wholly past the right side", {12, 0, -10}, 1, false},
        {"behind the eye", {0, 0, 5}, 1, false},
        {"reaching in front of the near plane", {0, 0, -0.5f}, 1, true},
        {"beyond the far plane", {0, 0, -102}, 1, false},
        {"across the far plane", {0, 0, -100.5f}, 1, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TSnow::MayShow(toClip, c.Centre, c.Radius, 100, 100), c.Shows) << c.What;
    }
}
