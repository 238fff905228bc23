// Orbit, picking ray and hover zoom of the view's camera.
#include "Orbit.h"

#include <cmath>

namespace {

// DeadZone is in pixels to each side of the panel's middle. The other three are values of
// ZoomFrame, which is a frame counter and not a time, so the flights last as long as their frames
// take.
constexpr std::int32_t DeadZone = 80;
constexpr std::int32_t HoldFrame = 11;
constexpr std::int32_t FlyOutFrame = 30;
constexpr std::int32_t DoneFrame = 41;

// a × wa + b × wb, each product rounded to float before the sum.
TVector3f Blend(const TVector3f& a, float wa, const TVector3f& b, float wb) {
    return VecAdd(VecScale(a, wa), VecScale(b, wb));
}

} // namespace

// The dead zone is subtracted, so turning starts from zero at its edge instead of with a jump. In
// a panel 640 wide, X = 500 lies 180 right of the middle and gives 100; X = 400 gives 0.
void TOrbit::MouseMove(std::int32_t X, std::int32_t Y, std::int32_t PanelWidth) {
    MouseX = X;
    MouseY = Y;
    const std::int32_t offset = X - PanelWidth / 2;
    if (offset >= DeadZone) {
        MouseOffset = offset - DeadZone;
    } else if (offset <= -DeadZone) {
        MouseOffset = offset + DeadZone;
    } else {
        MouseOffset = 0;
    }
    // Only the hold can be ended by the mouse: during the fly-in the position is stored but the
    // flight goes on. The hold lasts while the mouse stays in the middle column and between rows
    // 80 and 250; leaving that box skips the counter from 11 to 30.
    if (ZoomFrame == HoldFrame && (MouseOffset != 0 || Y < 80 || Y > 250)) {
        ZoomFrame = FlyOutFrame;
    }
}

std::int32_t TOrbit::UpdateCamera(TCamera& Camera, const TMesh* SphereMesh, std::int32_t PanelWidth,
                                  std::int32_t PanelHeight, std::uint32_t TickMs) {
    Camera.Fov = 60;
    Camera.Aspect = static_cast<float>(double(PanelWidth) / double(PanelHeight));
    Camera.ZNear = 1;
    Camera.ZFar = 10000;
    // A pick made by OrbitStep sets Zooming for the next call, so the frame that picks still shows
    // the orbit and returns -1.
    if (!Zooming) {
        OrbitStep(Camera, SphereMesh, PanelWidth, PanelHeight, TickMs);
        return -1;
    }
    return ZoomStep(Camera, SphereMesh, TickMs);
}

void TOrbit::OrbitStep(TCamera& Camera, const TMesh* SphereMesh, std::int32_t PanelWidth,
                       std::int32_t PanelHeight, std::uint32_t TickMs) {
    // The turn is per frame: an offset of 100 adds 0.08 radians each time. The eye circles at
    // radius 100 and bobs between heights 45 and 55. OrbitEye then stays frozen during a zoom, as
    // the point the flight leaves from and returns to.
    OrbitAngle = static_cast<float>(double(OrbitAngle) + MouseOffset * 0.0008);
    OrbitEye = {static_cast<float>(std::sin(double(OrbitAngle)) * 100),
                static_cast<float>(std::sin(double(TickMs) * 0.001) * 5 + 50),
                static_cast<float>(std::cos(double(OrbitAngle)) * 100)};
    OrbitTarget = {0, 35, 0};
    Camera.Eye = OrbitEye;
    Camera.Target = OrbitTarget;

    // The ray through the mouse position; the half-angle factor is the arctangent of half the
    // field of view, and the right and up axes keep their lengths.
    Ray.Origin = Camera.Eye;
    // Needs Eye and Target set above, since the direction comes from them.
    Camera.GetDirection(Ray.Direction);
    const double h = std::atan(double(Camera.Fov) / 360 * 3.14159265);
    const std::int32_t hw = PanelWidth / 2;
    const std::int32_t hh = PanelHeight / 2;
    // Zero in the middle and h × aspect at the right edge. Pixel rows grow downwards, so the
    // vertical offset is taken the other way round.
    const double sx = h * double(Camera.Aspect) * double(MouseX - hw) / double(hw);
    const double sy = double(hh - MouseY) * h / double(hh);
    TVector3f right;
    TVector3f up;
    Camera.GetRight(right);
    Camera.GetUp(up);
    Ray.Direction = VecAdd(Ray.Direction, VecScale(right, static_cast<float>(sx)));
    Ray.Direction = VecAdd(Ray.Direction, VecScale(up, static_cast<float>(sy)));

    PickedName = SphereMesh != nullptr ? PickGroup(*SphereMesh, Ray) : std::string();
    Zooming = !PickedName.empty();
    ZoomFrame = 0;
}

std::int32_t TOrbit::ZoomStep(TCamera& Camera, const TMesh* SphereMesh, std::uint32_t TickMs) {
    std::int32_t index = -1;
    if (SphereMesh != nullptr) {
        for (std::int32_t g = 0; g < SphereMesh->GroupCount; ++g) {
            if (SphereMesh->Groups[g].Name == PickedName) {
                index = g;
                break;
            }
        }
    }
    if (index < 0 && !PickedName.empty()) {
        // The sphere went away with a reload (its group renamed, the mesh gone): the camera flies
        // back from where it stands, as when the pointer leaves a sphere, around the centre it
        // last flew to. A fly-in turns round at its last pose; a hold flies out.
        PickedName.clear();
        if (ZoomFrame < HoldFrame) {
            ZoomFrame = DoneFrame - ZoomFrame;
        } else if (ZoomFrame < FlyOutFrame) {
            ZoomFrame = FlyOutFrame;
        }
    }
    if (index >= 0 || (PickedName.empty() && ZoomFrame < DoneFrame)) {
        const TVector3f center = index >= 0 ? SphereMesh->Groups[index].Center : ZoomTarget;
        ZoomTarget = center;
        const std::int32_t k = ZoomFrame;
        const float w = static_cast<float>(k / 10.0);
        const float wRest = static_cast<float>(1 - k / 10.0);
        const float u = static_cast<float>((k - 30) / 10.0);
        const float uRest = static_cast<float>(1 - (k - 30) / 10.0);

        TVector3f target;
        if (k < HoldFrame) {
            target = Blend(ZoomTarget, w, OrbitTarget, wRest);
        } else if (k < 31) {
            target = ZoomTarget;
        } else {
            target = Blend(ZoomTarget, uRest, OrbitTarget, u);
        }
        Camera.Target = target;

        ZoomEye = VecAdd(center, TVector3f{static_cast<float>(double(target.x) * 1.5), 1.5f,
                                           static_cast<float>(double(target.z) * 1.5)});
        ZoomEye.y = static_cast<float>(double(ZoomEye.y) + std::sin(double(TickMs) * 0.001));

        if (k < HoldFrame) {
            Camera.Eye = Blend(ZoomEye, w, OrbitEye, wRest);
        } else if (k < 31) {
            Camera.Eye = ZoomEye;
        } else {
            Camera.Eye = Blend(ZoomEye, uRest, OrbitEye, u);
        }

        if (k < HoldFrame || k > 29) {
            ZoomFrame = k + 1;
        }
    }
    Zooming = ZoomFrame < DoneFrame;
    return index;
}
