// Drawing the snowflakes in the current OpenGL context.
#include "Camera.h"
#include "Mesh.h"
#include "Renderer.h"
#include "Snow.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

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

void TSnow::DrawSnow(TRenderer& Renderer, const TCamera& Camera, TMesh* FlakeA, TMesh* FlakeB,
                     std::uint32_t TickMs) {
    const float dt = StepTime(TickMs, LastSnowTick);
    TVector3f direction;
    Camera.GetDirection(direction);
    const float yaw = Yaw(direction);

    glEnable(GL_DEPTH_TEST);
    const bool instances = Renderer.DrawsInstances() &&
                           (FlakeA == nullptr || Renderer.CanDrawInstances(*FlakeA, false)) &&
                           (FlakeB == nullptr || Renderer.CanDrawInstances(*FlakeB, false));
    if (instances) {
        PlacementsA.clear();
        PlacementsB.clear();
        for (TFlake& flake : Flakes) {
            if ((flake.Kind == 1 ? FlakeA : FlakeB) != nullptr) {
                (flake.Kind == 1 ? PlacementsA : PlacementsB)
                    .push_back(Placement(Pose(flake, yaw)));
            }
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
        if (mesh != nullptr) {
            const TFlakePose pose = Pose(flake, yaw);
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
