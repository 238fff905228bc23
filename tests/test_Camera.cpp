// Camera axes at their specified lengths, and the matrices Apply loads into a real context.
#include "Camera.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

namespace {

float Length(const TVector3f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The tolerance applies to each component separately, not to the distance between the vectors.
void ExpectNear(const TVector3f& actual, const TVector3f& expected, float tolerance,
                const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

// The expected values follow from D = (Target - Eye) / length, R = D x (0, 1, 0) and U = R x D. In
// the first case D is (0, -15, -100) / 101.12, R.x is -D.z = 0.98894, and U.y is 0.98894 squared,
// 0.97800.
TEST(CameraAxes, DirectionRightAndUp) {
    struct Case {
        const char* Name;
        TVector3f Eye;
        TVector3f Target;
        TVector3f D, R, U;
    };
    // The last three rows are the degenerate ones. Looking straight up or down, D is parallel to
    // the world's up, so R and U vanish; with the eye on the target even D must be zero, not the
    // NaN of a division by zero.
    const Case cases[] = {
        {"looking down at the scene",
         {0, 50, 100},
         {0, 35, 0},
         {0, -0.14834f, -0.98894f},
         {0.98894f, 0, 0},
         {0, 0.97800f, -0.14670f}},
        {"horizontal", {0, 35, 100}, {0, 35, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {"straight up", {1, 2, 3}, {1, 9, 3}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"straight down", {1, 9, 3}, {1, 2, 3}, {0, -1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"eye on the target", {4, 4, 4}, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TCamera camera;
        camera.Eye = c.Eye;
        camera.Target = c.Target;
        TVector3f d, r, u;
        camera.GetDirection(d);
        camera.GetRight(r);
        camera.GetUp(u);
        ExpectNear(d, c.D, 2e-5f, c.Name);
        ExpectNear(r, c.R, 2e-5f, c.Name);
        ExpectNear(u, c.U, 2e-5f, c.Name);
    }
}

TEST(CameraAxes, ExactUnitAxesWhenHorizontal) {
    TCamera camera;
    camera.Eye = {0, 35, 100};
    camera.Target = {0, 35, 0};
    TVector3f d, r, u;
    camera.GetDirection(d);
    camera.GetRight(r);
    camera.GetUp(u);
    // Compared exactly, unlike the table above: -100 / 100 is representable, so a level view must
    // bring no rounding error into the axes.
    EXPECT_EQ(d.z, -1.0f);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(u.y, 1.0f);
}

TEST(CameraAxes, RightAndUpAreNotNormalised) {
    TCamera camera;
    camera.Eye = {3, 7, -2};
    camera.Target = {-1, 2, 5};
    TVector3f d, r, u;
    camera.GetDirection(d);
    camera.GetRight(r);
    camera.GetUp(u);
    EXPECT_NEAR(Length(d), 1.0f, 1e-6f);
    // R and U are as long as the horizontal part of D. Here D is (-4, -5, 7) / sqrt(90), which
    // gives sqrt(65 / 90), about 0.85. The check against 0.9 makes sure that the view is tilted
    // enough to tell these lengths from 1.
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    EXPECT_LT(horizontal, 0.9f);
    EXPECT_NEAR(Length(r), horizontal, 1e-6f);
    EXPECT_NEAR(Length(u), horizontal, 1e-6f);
    EXPECT_EQ(r.y, 0.0f);
}

// No field is set here, so the zeros have to come from the type itself. A usable projection needs
// Fov, ZNear, ZFar and Aspect filled in before Apply.
TEST(CameraAxes, FreshCameraIsZero) {
    const TCamera camera;
    EXPECT_EQ(camera.Fov, 0.0f);
    EXPECT_EQ(camera.ZNear, 0.0f);
    EXPECT_EQ(camera.ZFar, 0.0f);
    EXPECT_EQ(camera.Aspect, 0.0f);
    EXPECT_EQ(camera.Eye.x, 0.0f);
    EXPECT_EQ(camera.Target.z, 0.0f);
}

TEST(CameraApply, LoadsPerspectiveAndLookAt) {
    // The context must exist before the first GL call and stay alive to the end of the test, since
    // the matrices are read back from it.
    GLTestContext gl;
    ASSERT_TRUE(gl.Valid());
    TCamera camera;
    camera.Fov = 60;
    camera.ZNear = 1;
    camera.ZFar = 10000;
    camera.Aspect = 1.5f;
    camera.Eye = {0, 50, 100};
    camera.Target = {0, 35, 0};

    glMatrixMode(GL_PROJECTION);
    // Both matrices are spoiled on purpose. If Apply multiplied onto the current matrix instead of
    // resetting it, the comparisons below would fail.
    glTranslatef(5, 5, 5); // Apply starts from identity
    glMatrixMode(GL_MODELVIEW);
    glScalef(3, 3, 3);
    camera.Apply();

    // Callers can go on with model transforms straight after Apply, because it leaves the
    // modelview matrix selected.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // Column-major: element (row r, column c) at index c * 4 + r.
    GLdouble p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // The cotangent of half the vertical angle: Fov 60 gives 1 / tan(30 degrees) = 1.73205, and
    // dividing by the aspect of 1.5 makes the first element 1.1547.
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    const double n = 1, fa = 10000;
    const double expected[16] = {
        f / 1.5, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa),
        0};
    for (int i = 0; i < 16; ++i) {
        // The tolerance is 1e-5 absolute for small elements and relative for those above 1 in
        // size.
        EXPECT_NEAR(p[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i])))
            << "projection element " << i;
    }

    // The modelview matrix takes the eye to the origin, the target onto the -z axis and keeps
    // the world's up in the y-z plane of the view.
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // Multiplies a point, with w taken as 1, by the column-major matrix. The fourth row is left
    // out because a view matrix has no perspective part.
    auto transform = [&](const TVector3f& v) {
        return TVector3f{float(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12]),
                         float(m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13]),
                         float(m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14])};
    };
    ExpectNear(transform(camera.Eye), {0, 0, 0}, 1e-4f, "eye");
    // The eye is 15 above and 100 in front of the target, so the target lies about 101.12 down the
    // -z axis.
    const float distance = std::sqrt(15.0f * 15.0f + 100.0f * 100.0f);
    ExpectNear(transform(camera.Target), {0, 0, -distance}, 1e-3f, "target");
    // A point 10 above the eye must land at x = 0 with positive y, which rules out a view that is
    // rolled or upside down.
    const TVector3f above = transform({0, 60, 100});
    EXPECT_NEAR(above.x, 0, 1e-4f);
    EXPECT_GT(above.y, 0);
}
