// Drawing the snowflakes in the current OpenGL context.
#include "Camera.h"
#include "Mesh.h"
#include "Renderer.h"
#include "Snow.h"

#include <GL/gl.h>

void TSnow::DrawSnow(TRenderer& Renderer, const TCamera& Camera, TMesh* FlakeA, TMesh* FlakeB,
                     std::uint32_t TickMs) {
    const float dt = StepTime(TickMs, LastSnowTick);
    TVector3f direction;
    Camera.GetDirection(direction);
    const float yaw = Yaw(direction);

    glEnable(GL_DEPTH_TEST);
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
