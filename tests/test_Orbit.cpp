// The camera step: dead zone and orbit speed, the picking ray, and the hover zoom's frames from
// the pick through holding to the flight back.
#include "Orbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr std::int32_t Width = 396;
constexpr std::int32_t Height = 330;

void ExpectVec(const TVector3f& actual, const TVector3f& expected, const std::string& what,
               float tolerance = 0) {
    if (tolerance == 0) {
        EXPECT_EQ(actual.x, expected.x) << what;
        EXPECT_EQ(actual.y, expected.y) << what;
        EXPECT_EQ(actual.z, expected.z) << what;
    } else {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
        EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    }
}

// A sphere mesh whose groups have the given names, centres and radii (no triangles needed:
// picking reads only the bounds).
struct SphereGroup {
    const char* Name;
    TVector3f Center;
    double Radius;
};

void MakeSpheres(TMesh& mesh, std::initializer_list<SphereGroup> groups) {
    for (const SphereGroup& sphere : groups) {
        const std::int32_t g = mesh.AddGroup(sphere.Name, "");
        mesh.Groups[g].Center = sphere.Center;
        mesh.Groups[g].Radius = sphere.Radius;
    }
}

// The orbit at angle 0 and tick 0 looks from (0, 50, 100) at (0, 35, 0); the mouse at the
// centre of the view casts the ray through (0, 20, -100), where this sphere lies.
const TVector3f OnCentreRay{0, 20, -100};

} // namespace

TEST(OrbitMouse, DeadZoneAndOffset) {
    struct Case {
        std::int32_t X;
        std::int32_t Offset;
    };
    const Case cases[] = {{118, 0}, {198, 0}, {278, 0}, {279, 1}, {117, -1}, {0, -118}, {395, 117}};
    for (const Case& c : cases) {
        TOrbit orbit;
        orbit.MouseMove(c.X, 42, Width);
        EXPECT_EQ(orbit.MouseOffset, c.Offset) << "X = " << c.X;
        EXPECT_EQ(orbit.MouseX, c.X);
        EXPECT_EQ(orbit.MouseY, 42);
    }
}

TEST(OrbitStep, ProjectionValuesRateAndBob) {
    TOrbit orbit;
    TCamera camera;
    orbit.MouseOffset = 100;
    orbit.UpdateCamera(camera, nullptr, Width, Height, 0);
    EXPECT_EQ(camera.Fov, 60.0f);
    EXPECT_EQ(camera.Aspect, 1.2f);
    EXPECT_EQ(camera.ZNear, 1.0f);
    EXPECT_EQ(camera.ZFar, 10000.0f);
    EXPECT_NEAR(orbit.OrbitAngle, 0.08f, 1e-7f);
    orbit.UpdateCamera(camera, nullptr, Width, Height, 0);
    EXPECT_NEAR(orbit.OrbitAngle, 0.16f, 1e-7f);
    ExpectVec(camera.Eye, {float(std::sin(0.16) * 100), 50, float(std::cos(0.16) * 100)}, "eye",
              1e-4f);
    ExpectVec(camera.Target, {0, 35, 0}, "target");
    ExpectVec(orbit.OrbitEye, camera.Eye, "orbit eye");

    // Offset 0 stops the orbit; the height bobs with the tick count (5 at pi/2 seconds).
    orbit.MouseOffset = 0;
    orbit.UpdateCamera(camera, nullptr, Width, Height, 1571);
    EXPECT_NEAR(orbit.OrbitAngle, 0.16f, 1e-7f);
    EXPECT_NEAR(camera.Eye.y, 55.0f, 1e-4f);
    orbit.UpdateCamera(camera, nullptr, Width, Height, 4712);
    EXPECT_NEAR(camera.Eye.y, 45.0f, 1e-4f);
    // Without a sphere mesh nothing is picked and no zoom starts.
    EXPECT_TRUE(orbit.PickedName.empty());
    EXPECT_FALSE(orbit.Zooming);
}

TEST(OrbitStep, PickingRay) {
    struct Case {
        std::int32_t X, Y;
        float Sx, Sy;
    };
    // At (0, 0) the factors are the arctangent of half the field of view (not its tangent,
    // 0.57735), the horizontal one times the aspect.
    const Case cases[] = {
        {198, 165, 0, 0}, {0, 0, -0.57882f, 0.48235f}, {396, 330, 0.57882f, -0.48235f}};
    for (const Case& c : cases) {
        TOrbit orbit;
        TCamera camera;
        orbit.MouseX = c.X;
        orbit.MouseY = c.Y;
        orbit.UpdateCamera(camera, nullptr, Width, Height, 0);
        TVector3f d, r, u;
        camera.GetDirection(d);
        camera.GetRight(r);
        camera.GetUp(u);
        ExpectVec(orbit.Ray.Origin, camera.Eye, "origin");
        const TVector3f expected{d.x + r.x * c.Sx + u.x * c.Sy, d.y + r.y * c.Sx + u.y * c.Sy,
                                 d.z + r.z * c.Sx + u.z * c.Sy};
        const std::string what = "mouse " + std::to_string(c.X) + "," + std::to_string(c.Y);
        if (c.Sx == 0) {
            ExpectVec(orbit.Ray.Direction, d, what); // exactly the viewing direction
        } else {
            ExpectVec(orbit.Ray.Direction, expected, what, 1e-5f);
        }
    }
}

TEST(OrbitZoom, FlyInHoldFlyOutAndResume) {
    TMesh spheres;
    MakeSpheres(spheres, {{"far", {500, 0, 0}, 1}, {"ball", OnCentreRay, 5}});
    TOrbit orbit;
    TCamera camera;
    orbit.MouseMove(Width / 2, Height / 2, Width);

    // The frame that finds the sphere still shows the orbit camera.
    EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), -1);
    EXPECT_EQ(orbit.PickedName, "ball");
    EXPECT_TRUE(orbit.Zooming);
    EXPECT_EQ(orbit.ZoomFrame, 0);
    const TVector3f orbitEye = orbit.OrbitEye;
    ExpectVec(camera.Eye, orbitEye, "pick frame");

    // Zoomed-in pose: centre + (target.x, 1, target.z) * 1.5 with the frame's target, the eye
    // bobbing by sin(T); both ends blend with the orbit pose by k / 10.
    const TVector3f zoomEye{0, 21.5f, -250};
    for (std::int32_t k = 0; k <= 10; ++k) {
        EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), 1) << "frame " << k;
        const float w = k / 10.0f;
        const std::string what = "fly-in frame " + std::to_string(k);
        const TVector3f target{0, 20 * w + 35 * (1 - w), -100 * w};
        const TVector3f eyeEnd{OnCentreRay.x + target.x * 1.5f, OnCentreRay.y + 1.5f,
                               OnCentreRay.z + target.z * 1.5f};
        ExpectVec(camera.Target, target, what, 1e-3f);
        ExpectVec(orbit.ZoomEye, eyeEnd, what, 1e-3f);
        ExpectVec(camera.Eye,
                  {eyeEnd.x * w + orbitEye.x * (1 - w), eyeEnd.y * w + orbitEye.y * (1 - w),
                   eyeEnd.z * w + orbitEye.z * (1 - w)},
                  what, 1e-3f);
        EXPECT_EQ(orbit.ZoomFrame, k + 1);
    }
    // The 11th frame reached the zoomed-in end exactly.
    ExpectVec(camera.Eye, zoomEye, "zoomed in");
    ExpectVec(camera.Target, OnCentreRay, "zoomed in");
    ExpectVec(orbit.ZoomTarget, OnCentreRay, "zoom target");

    // Holding: the counter stays, the eye bobs, the mouse at rest keeps it there.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 1571), 1);
        EXPECT_EQ(orbit.ZoomFrame, 11);
        EXPECT_TRUE(orbit.Zooming);
        EXPECT_NEAR(camera.Eye.y, 22.5f, 1e-5f);
    }

    // A move that leaves the zone starts the fly-out; frame 30 still shows the zoomed-in pose.
    orbit.MouseMove(Width / 2, 79, Width);
    EXPECT_EQ(orbit.ZoomFrame, 30);
    orbit.MouseMove(Width / 2, Height / 2, Width); // moves during the flight change nothing
    EXPECT_EQ(orbit.ZoomFrame, 30);
    EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), 1);
    ExpectVec(camera.Eye, zoomEye, "fly-out frame 30");
    for (std::int32_t k = 31; k <= 40; ++k) {
        EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), 1);
        EXPECT_EQ(orbit.Zooming, k < 40) << "frame " << k;
    }
    // Frame 40 shows the orbit camera of the pick frame; the orbit angle was kept.
    ExpectVec(camera.Eye, orbitEye, "fly-out frame 40");
    ExpectVec(camera.Target, {0, 35, 0}, "fly-out frame 40");
    EXPECT_EQ(orbit.ZoomFrame, 41);
    EXPECT_EQ(orbit.OrbitAngle, 0.0f);

    // The next frame orbits again and, the mouse still on the sphere, picks it again.
    EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), -1);
    EXPECT_TRUE(orbit.Zooming);
    EXPECT_EQ(orbit.ZoomFrame, 0);
}

TEST(OrbitZoom, FlyOutTrigger) {
    struct Case {
        std::int32_t X, Y;
        bool FliesOut;
    };
    const Case cases[] = {{198, 80, false}, {198, 250, false}, {278, 165, false}, {198, 79, true},
                          {198, 251, true}, {279, 165, true},  {117, 165, true}};
    for (const Case& c : cases) {
        TOrbit orbit;
        orbit.Zooming = true;
        orbit.ZoomFrame = 11;
        orbit.MouseMove(c.X, c.Y, Width);
        EXPECT_EQ(orbit.ZoomFrame, c.FliesOut ? 30 : 11) << c.X << "," << c.Y;
    }
    // Only a holding zoom is sent back.
    for (std::int32_t frame : {0, 5, 10, 30, 35, 41}) {
        TOrbit orbit;
        orbit.ZoomFrame = frame;
        orbit.MouseMove(0, 0, Width);
        EXPECT_EQ(orbit.ZoomFrame, frame);
    }
}

TEST(OrbitZoom, FirstGroupOfThePickedNameIsUsed) {
    // The ray meets group 2; group 0 has the same name and is the one the zoom flies to.
    TMesh spheres;
    MakeSpheres(spheres,
                {{"ball", {300, 0, 0}, 1}, {"other", {-300, 0, 0}, 1}, {"ball", OnCentreRay, 5}});
    TOrbit orbit;
    TCamera camera;
    orbit.MouseMove(Width / 2, Height / 2, Width);
    orbit.UpdateCamera(camera, &spheres, Width, Height, 0);
    ASSERT_EQ(orbit.PickedName, "ball");
    EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), 0);
    ExpectVec(orbit.ZoomTarget, {300, 0, 0}, "zoom target");
}

TEST(OrbitZoom, MissKeepsOrbiting) {
    TMesh spheres;
    MakeSpheres(spheres, {{"ball", OnCentreRay, 5}});
    TOrbit orbit;
    TCamera camera;
    orbit.MouseMove(20, 20, Width); // far from the sphere's direction
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(orbit.UpdateCamera(camera, &spheres, Width, Height, 0), -1);
        EXPECT_TRUE(orbit.PickedName.empty());
        EXPECT_FALSE(orbit.Zooming);
    }
    EXPECT_LT(orbit.OrbitAngle, 0.0f); // the mouse left of the dead zone turns the other way
}

TEST(OrbitZoom, SphereGoneFliesBackFromWhereTheCameraIs) {
    // The sphere the zoom flies to goes away (a reload renamed its group or dropped the mesh)
    // at each phase: the camera turns round at the pose it last showed and flies back to the
    // orbit, as from a pointer that left the sphere, and the orbit resumes.
    struct Case {
        const char* What;
        int FramesBefore; // zoom frames shown before the sphere goes
        bool MeshGone;    // the whole mesh, or only the group's name
    };
    const Case cases[] = {{"at the pick", 0, false}, {"flying in", 4, false},
                          {"flying in", 7, true},    {"zoomed in", 11, false},
                          {"holding", 13, true},     {"flying out", 18, false}};
    for (const Case& c : cases) {
        TMesh spheres;
        MakeSpheres(spheres, {{"ball", OnCentreRay, 5}});
        TOrbit orbit;
        TCamera camera;
        orbit.MouseMove(Width / 2, Height / 2, Width);
        orbit.UpdateCamera(camera, &spheres, Width, Height, 0);
        for (int frame = 0; frame < c.FramesBefore; ++frame) {
            if (frame == 13) {
                orbit.MouseMove(Width / 2, 20, Width); // the pointer leaves: the flight back
            }
            orbit.UpdateCamera(camera, &spheres, Width, Height, 0);
        }
        const TVector3f shown = camera.Eye;
        TMesh renamed;
        MakeSpheres(renamed, {{"other", OnCentreRay, 5}});
        const TMesh* after = c.MeshGone ? nullptr : &renamed;

        // The first frame without the sphere: no track is named, and the eye stays near the
        // pose last shown (one step of the flight at most).
        EXPECT_EQ(orbit.UpdateCamera(camera, after, Width, Height, 0), -1) << c.What;
        EXPECT_TRUE(orbit.PickedName.empty()) << c.What;
        // A tenth of the way between the orbit (z 100) and the zoomed-in pose (z -250), and a bit.
        const float step = 0.1f * 380;
        ExpectVec(camera.Eye, shown, c.What, step);
        int frames = 1;
        while (orbit.Zooming && frames < 20) {
            orbit.UpdateCamera(camera, after, Width, Height, 0);
            ++frames;
        }
        EXPECT_FALSE(orbit.Zooming) << c.What << ": the zoom never ends";
        EXPECT_LE(frames, 11) << c.What;
        ExpectVec(camera.Eye, orbit.OrbitEye, c.What, 1e-3f);
    }
}
