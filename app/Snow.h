// The snowflakes of the view: birth, fall, drift and rebirth, and where each one is drawn as a
// small mesh turned towards the camera's heading. Only DrawSnow (in SnowDraw.cpp) touches OpenGL.
#pragma once

#include "Vectors.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

struct TFlake {
    TVector3f Position;    // world position
    TVector3f Velocity;    // world units per time unit of 20 ms
    float Size = 0;        // 1 to 2.5
    std::int32_t Kind = 0; // 1 draws the first flake mesh, 0 the second
};

// Where a flake is drawn: moved to Position, turned by Yaw degrees about the vertical axis,
// scaled by Scale, then spun by Spin degrees about its own z axis.
struct TFlakePose {
    TVector3f Position;
    float Yaw = 0;
    float Scale = 0;
    float Spin = 0;
};

class TCamera;
class TMesh;
class TRenderer;

class TSnow {
public:
    std::int32_t FlakeCount = 0;
    std::vector<TFlake> Flakes;
    std::uint32_t LastSnowTick = 0; // tick count of the last step

    // The program's one pseudo-random generator.
    std::mt19937 Random;

    // Seeds the generator: from the clock, or with a given value.
    void SeedFromClock();
    void Seed(std::uint32_t Value);

    // Start-up fill: 500 new flakes in index order.
    void Fill();

    // A uniform number in [0, 1) and a uniform integer in [0, N).
    double NextReal();
    std::int32_t NextInt(std::int32_t N);

    // Makes Flake a new one: at a random height at start-up, at height 200 when reborn.
    void NewFlake(TFlake& Flake, bool Reborn);
    // Moves a flake by dt time units, lets it drift and has it reborn below the ground.
    void StepFlake(TFlake& Flake, float Dt);

    // Time units between two tick counts (20 ms each), the difference taken modulo 2^32.
    static float StepTime(std::uint32_t Now, std::uint32_t Last);
    // Heading of a viewing direction in degrees, from +z towards +x.
    static float Yaw(const TVector3f& Direction);
    // Where Flake is drawn under a camera heading of Yaw degrees.
    static TFlakePose Pose(const TFlake& Flake, float Yaw);
    // The pose as the rows of a 3 x 4 matrix: moved, turned, scaled, spun.
    static std::array<float, 12> Placement(const TFlakePose& Pose);

    // Whether a sphere can show in the view: Centre and Radius in the coordinates that ToClip (a
    // column-major projection times modelview) takes to clip coordinates, the view Width x
    // Height pixels. False only where the sphere lies wholly beyond one of the six planes of
    // the view, widened by two pixels on each side for lines and rounding.
    static bool MayShow(const std::array<double, 16>& ToClip, const TVector3f& Centre,
                        double Radius, std::int32_t Width, std::int32_t Height);
    // The radius of the sphere about the origin of a flake mesh's own coordinates that holds
    // every group's box, moved and scaled as the mesh draws it.
    static double FlakeRadius(const TMesh& Mesh);

    // For each flake in index order: draws it where it stands, then steps it; with the camera's
    // matrices in place. A flake that cannot show in the view (MayShow) is stepped and not
    // drawn.
    // Kind 1 draws FlakeA, the others FlakeB; a missing mesh draws nothing for its flakes.
    // Where the renderer draws both meshes as instances in any order, each mesh is drawn in one
    // call for all its flakes after the steps: the same picture.
    void DrawSnow(TRenderer& Renderer, const TCamera& Camera, TMesh* FlakeA, TMesh* FlakeB,
                  std::uint32_t TickMs);

private:
    // The placements of a frame's flakes of each mesh, kept for the next frame's.
    std::vector<std::array<float, 12>> PlacementsA;
    std::vector<std::array<float, 12>> PlacementsB;
};
