// Camera axes and matrices.
#include "Camera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

void TCamera::GetDirection(TVector3f& D) const {
    const TVector3f d = VecSub(Target, Eye);
    const float length = static_cast<float>(std::sqrt(double(VecDot(d, d))));
    // The negated test also catches a NaN length, which a plain length <= 0 would let through to
    // the division.
    if (!(length > 0)) {
        D = {}; // eye on the target: no direction
        return;
    }
    const float k = static_cast<float>(1.0 / double(length));
    D = VecScale(d, k);
}

void TCamera::GetRight(TVector3f& R) const {
    TVector3f d;
    GetDirection(d);
    // Looking straight up or down makes this zero, and GetUp with it; a view pitched 60 degrees
    // gives length 0.5.
    R = VecCross(d, TVector3f{0, 1, 0});
}

void TCamera::GetUp(TVector3f& U) const {
    TVector3f d;
    TVector3f r;
    GetDirection(d);
    GetRight(r);
    // The operand order matters: direction (0, 0, -1) gives right (1, 0, 0) and up (0, 1, 0).
    U = VecCross(r, d);
}

void TCamera::Apply() const {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(Fov, Aspect, ZNear, ZFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(Eye.x, Eye.y, Eye.z, Target.x, Target.y, Target.z, 0, 1, 0);
}
