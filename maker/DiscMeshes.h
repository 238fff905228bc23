// The four meshes a disc shows, built from a few choices: one sphere a track on a ring around the
// logo, the logo's letters on their stage, and two snowflakes. The defaults are the sample disc's;
// a disc made from tracks places its spheres on the tilted ring and spells its title.
#pragma once

#include "DiscMesh.h"

#include <string>
#include <vector>

// How a sphere looks: its material, how finely it is divided, how often its texture wraps
// around it and from pole to pole.
struct TSphereLook {
    std::string Material;
    int Stacks = 12;
    int Slices = 18;
    double URepeat = 2;
    double VRepeat = 1;
};

// A snowflake in the XY plane: six arms, or a star.
struct TFlakeLook {
    std::string Comment; // the first line of its OBJ text
    std::string Material;
    double Radius = 2.4;
    int StarPoints = 0; // 0 for six arms
};

struct TSpherePlace {
    TPoint3 Centre;
    double Radius = 0;
};

// The most spheres the tilted ring holds: more would be too small to point at.
constexpr int MaxRingSpheres = 16;

// The sample's ring: radius 30 at height 35 around the logo, spheres of radius 7.5 rising and
// sinking by bob, sphere 0 nearest the start of the orbit.
std::vector<TSpherePlace> LevelRing(int count, double bob);

// A ring of radius 22 around the camera's target (0, 35, 0), tilted back about the x axis so
// that its far side rises: sphere 0 on top at the far side, the others clockwise as the start of
// the orbit sees them. From there every sphere is seen whole, lies where the pointer finds it
// without turning the camera, and leaves the hover zoom room. A sphere's radius is 0.42 of the
// distance between neighbours, at most the sample's 7.5; the tilt is the largest up to 60
// degrees that keeps every sphere at least 2.7 radii from the y axis, where the zoomed camera
// stands 1.5 times as far out. count is clamped to 1..MaxRingSpheres.
std::vector<TSpherePlace> TiltedRing(int count);

struct TDiscMeshPlan {
    int Spheres = 0; // one a track, in track order, in groups kugel1, kugel2, ...
    // Where they stand; without places, Spheres of them on LevelRing(Spheres, SphereBob).
    std::vector<TSpherePlace> SpherePlaces;
    std::string SpheresComment = "one sphere a track, in track order";
    // Sphere i looks as SphereLooks[i % its size]. The glass comes last: blended, it is best drawn
    // after the opaque spheres.
    std::vector<TSphereLook> SphereLooks = {
        {"candy", 12, 18, 4, 2}, {"wreath"}, {"frost"}, {"ruby", 10, 14, 1, 1}, {"glass"}};
    double SphereBob = 2.5; // how far the spheres rise and sink along the level ring
    std::string LogoComment = "the logo on its stage";
    std::string LogoText = "LUMVALE"; // in the letters AddBlockText knows
    // Letters from a picture of them, as AddBlockMask takes it, in place of LogoText.
    std::vector<std::string> LogoMask;
    double LetterCell = 1.3;
    int StageRings = 5;
    int StageSpokes = 32;
    TFlakeLook FlakeA = {"six-armed snowflake", "flake_cold", 2.4, 0};
    TFlakeLook FlakeB = {"eight-pointed snowflake", "flake_warm", 1.8, 8};
};

// The meshes in the order of the mesh list: flockeA.obj, flockeB.obj, lumvale.obj, kugeln.obj.
struct TDiscMeshes {
    TObjBuilder FlakeA;
    TObjBuilder FlakeB;
    TObjBuilder Logo; // groups "letters" (material "logo") and "stage" (material "stage")
    TObjBuilder Spheres;
};

TDiscMeshes BuildDiscMeshes(const TDiscMeshPlan& plan);
