// The four meshes a disc shows, built from a few choices: one sphere a track on a ring around the
// logo, the logo's letters on their stage, and two snowflakes. The defaults are the sample disc's.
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

struct TDiscMeshPlan {
    int Spheres = 0; // one a track, in track order, in groups kugel1, kugel2, ...
    std::string SpheresComment = "one sphere a track, in track order";
    // Sphere i looks as SphereLooks[i % its size]. The glass comes last: blended, it is best drawn
    // after the opaque spheres.
    std::vector<TSphereLook> SphereLooks = {
        {"candy", 12, 18, 4, 2}, {"wreath"}, {"frost"}, {"ruby", 10, 14, 1, 1}, {"glass"}};
    double SphereBob = 2.5; // how far the spheres rise and sink along the ring
    std::string LogoComment = "the logo on its stage";
    std::string LogoText = "LUMVALE"; // in the letters AddBlockText knows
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
