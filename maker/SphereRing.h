// Where the spheres of a made disc stand: one ring for any number of tracks from 1 to
// MaxRingSpheres, placed so that from the start of the orbit every sphere is seen whole, lies
// where the pointer finds it without turning the camera, and leaves the hover zoom room.
#pragma once

#include "DiscMesh.h"

#include <vector>

// The most spheres a ring holds: more would be too small to point at.
constexpr int MaxRingSpheres = 16;

struct TSpherePlace {
    TPoint3 Centre;
    double Radius = 0;
};

// A ring of radius 22 around the camera's target (0, 35, 0), tilted back about the x axis so
// that its far side rises: sphere 0 on top at the far side, the others clockwise as the start of
// the orbit sees them. A sphere's radius is 0.42 of the distance between neighbours, at most the
// sample's 7.5; the tilt is the largest up to 60 degrees that keeps every sphere at least 2.7
// radii from the y axis, where the zoomed camera stands 1.5 times as far out. count is clamped
// to 1..MaxRingSpheres.
std::vector<TSpherePlace> SphereRing(int count);
