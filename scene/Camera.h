// A look-at camera with a perspective projection: viewing axes for picking and billboards, and
// the two OpenGL matrices of a frame.
#pragma once

#include "Vectors.h"

class TCamera {
public:
    TVector3f Eye;    // eye position
    TVector3f Target; // the point looked at
    float Fov = 0;    // vertical field of view, degrees
    float ZNear = 0;
    float ZFar = 0;
    float Aspect = 0; // width divided by height of the view

    // Unit viewing direction.
    void GetDirection(TVector3f& D) const;
    // Direction x (0, 1, 0): horizontal, as long as the direction's horizontal part.
    void GetRight(TVector3f& R) const;
    // Right x direction, as long as the right axis.
    void GetUp(TVector3f& U) const;
    // Loads the projection and the modelview matrix; leaves the modelview matrix current.
    void Apply() const;
};
