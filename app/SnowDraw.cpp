// Drawing the snowflakes in the current OpenGL context.
#include "Camera.h"
#include "Mesh.h"
#include "Renderer.h"
#include "Snow.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// Draws the flakes for one frame and moves them on by the time since the previous one. DrawSnow
// works out the time step and the view's yaw once, then poses each flake, skips it when its
// bounding sphere lies outside the view, and steps it either way. Flakes that pass are drawn from
// 3x4 row-major matrices when the renderer can draw instances, otherwise through OpenGL's matrix
// stack. Both paths must apply the same transform in the same order, or the picture changes with
// the renderer's abilities. LastSnowTick links one call to the next.
std::array<float, 12> TSnow::Placement(const TFlakePose& Pose) {
    const double toRadians = std::numbers::pi / 180;
    const double cy = std::cos(Pose.Yaw * toRadians), sy = std::sin(Pose.Yaw * toRadians);
    const double cs = std::cos(Pose.Spin * toRadians), ss = std::sin(Pose.Spin * toRadians);
    const double k = Pose.Scale;
    // Turn about y, scale, spin about z: [cy 0 sy; 0 1 0; -sy 0 cy] k [cs -ss 0; ss cs 0; 0 0 1].
    const auto f = [](double v) { return static_cast<float>(v); };
    return {f(k * cy * cs),  f(-k * cy * ss), f(k * sy), Pose.Position.x,
            f(k * ss),       f(k * cs),       0.0f,      Pose.Position.y,
            f(-k * sy * cs), f(k * sy * ss),  f(k * cy), Pose.Position.z};
}

// Tests a sphere against the six planes of the view volume. The answer errs towards true: a sphere
// near a corner can lie outside the view without being wholly beyond any single plane.
bool TSnow::MayShow(const std::array<double, 16>& ToClip, const TVector3f& Centre, double Radius,
                    std::int32_t Width, std::int32_t Height) {
    const double p[3] = {Centre.x, Centre.y, Centre.z};
    double row[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            // ToClip is column-major as OpenGL keeps it, so row r of column c sits at c * 4 + r;
            // row 1 of column 2 is element 9.
            row[r][c] = ToClip[static_cast<std::size_t>(c * 4 + r)];
        }
        row[r][3] = ToClip[static_cast<std::size_t>(12 + r)];
    }
    // Two pixels more on each side: -w (1 + mx) <= x <= w (1 + mx), and so for y.
    const double mx = 4.0 / std::max(Width, 1), my = 4.0 / std::max(Height, 1);
    // Clip space is 2w wide, so at a width of 800 a pixel is 0.0025w and mx = 0.005 adds two of
    // them.
    const auto beyond = [&](int axis, double sign, double widen) {
        double plane[4];
        for (int c = 0; c < 4; ++c) {
            plane[c] = row[3][c] * (1 + widen) + sign * row[axis][c];
        }
        // The plane is not normalised. Scaling the radius by this length instead of dividing the
        // distance avoids a division by zero, and a degenerate plane rejects nothing.
        const double length =
            std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        const double distance = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
        // A little beyond the radius, for the rounding of this test.
        return length > 0 && distance < -(Radius * 1.001 + 1e-6) * length;
    };
    return !(beyond(0, 1, mx) || beyond(0, -1, mx) || beyond(1, 1, my) || beyond(1, -1, my) ||
             beyond(2, 1, 0) || beyond(2, -1, 0));
}

// Gives the largest distance from the mesh's placed origin to a corner of its group boxes, after
// the mesh's own scale and translation. Measured from the point the flake turns about, it holds
// for every yaw and spin. It is 0 when no group has a box.
double TSnow::FlakeRadius(const TMesh& Mesh) {
    double radius = 0;
    for (std::int32_t g = 0; g < Mesh.GroupCount; ++g) {
        const TWaveFrontObj& group = Mesh.Groups[static_cast<std::size_t>(g)];
        // An inverted box holds no points; its corners would give a meaningless radius.
        if (group.Low.x > group.High.x) {
            continue;
        }
        // The three bits of corner pick High or Low per axis: corner 5 takes High x, Low y and
        // High z.
        for (int corner = 0; corner < 8; ++corner) {
            const double x =
                Mesh.Translation.x +
                double(Mesh.Scale.x) * ((corner & 1) != 0 ? group.High.x : group.Low.x);
            const double y =
                Mesh.Translation.y +
                double(Mesh.Scale.y) * ((corner & 2) != 0 ? group.High.y : group.Low.y);
            const double z =
                Mesh.Translation.z +
                double(Mesh.Scale.z) * ((corner & 4) != 0 ? group.High.z : group.Low.z);
            radius = std::max(radius, std::sqrt(x * x + y * y + z * z));
        }
    }
    return radius;
}

void TSnow::DrawSnow(TRenderer& Renderer, const TCamera& Camera, TMesh* FlakeA, TMesh* FlakeB,
                     std::uint32_t TickMs) {
    // Must come before LastSnowTick is overwritten, which both ways out of this method do last.
    const float dt = StepTime(TickMs, LastSnowTick);
    TVector3f direction;
    Camera.GetDirection(direction);
    const float yaw = Yaw(direction);
    // What the view can show, from the camera's matrices in place.
    const TMatrix4d toClip = CurrentClipMatrix();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double radiusA = FlakeA != nullptr ? FlakeRadius(*FlakeA) : 0;
    const double radiusB = FlakeB != nullptr ? FlakeRadius(*FlakeB) : 0;
    const auto shows = [&](const TFlake& flake, const TFlakePose& pose) {
        // The magnitude of the scale is used because a negative radius would reject flakes that
        // are in view.
        const double radius = (flake.Kind == 1 ? radiusA : radiusB) * std::abs(double(pose.Scale));
        return MayShow(toClip, pose.Position, radius, viewport[2], viewport[3]);
    };

    glEnable(GL_DEPTH_TEST);
    // One choice for the whole frame: a single mesh that cannot be instanced sends both kinds down
    // the matrix path, while a missing mesh does not count against instancing.
    const bool instances = Renderer.DrawsInstances() &&
                           (FlakeA == nullptr || Renderer.CanDrawInstances(*FlakeA, false)) &&
                           (FlakeB == nullptr || Renderer.CanDrawInstances(*FlakeB, false));
    if (instances) {
        // The lists outlive the call, so last frame's placements would be drawn again without
        // this.
        PlacementsA.clear();
        PlacementsB.clear();
        for (TFlake& flake : Flakes) {
            if ((flake.Kind == 1 ? FlakeA : FlakeB) != nullptr) {
                const TFlakePose pose = Pose(flake, yaw);
                if (shows(flake, pose)) {
                    (flake.Kind == 1 ? PlacementsA : PlacementsB).push_back(Placement(pose));
                }
            }
            // Outside the visibility test on purpose: a flake out of view, or without a mesh,
            // still has to move.
            StepFlake(flake, dt);
        }
        Renderer.BeginBatch();
        if (FlakeA != nullptr) {
            Renderer.DrawInstances(*FlakeA, false, PlacementsA);
        }
        if (FlakeB != nullptr) {
            Renderer.DrawInstances(*FlakeB, false, PlacementsB);
        }
        Renderer.EndBatch();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        LastSnowTick = TickMs;
        return;
    }
    Renderer.BeginBatch();
    for (TFlake& flake : Flakes) {
        TMesh* mesh = flake.Kind == 1 ? FlakeA : FlakeB;
        const TFlakePose pose = Pose(flake, yaw);
        if (mesh != nullptr && shows(flake, pose)) {
            // OpenGL applies the last call to the vertices first: spin, scale, yaw, then
            // translation, as Placement does.
            glPushMatrix();
            glTranslatef(pose.Position.x, pose.Position.y, pose.Position.z);
            glRotatef(pose.Yaw, 0, 1, 0);
            glScalef(pose.Scale, pose.Scale, pose.Scale);
            glRotatef(pose.Spin, 0, 0, 1);
            Renderer.Draw(*mesh, false);
            glPopMatrix();
        }
        StepFlake(flake, dt);
    }
    Renderer.EndBatch();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    LastSnowTick = TickMs;
}
