// The camera step of the view: the orbit steered by the mouse, the picking ray through the mouse
// position, and the hover zoom that flies to a sphere and back.
#pragma once

#include "Camera.h"
#include "Mesh.h"

#include <cstdint>
#include <string>

class TOrbit {
public:
    std::int32_t MouseX = 0; // last mouse position over the view, panel client pixels
    std::int32_t MouseY = 0;
    std::int32_t MouseOffset = 0; // horizontal mouse offset beyond the dead zone
    float OrbitAngle = 0;         // radians
    TVector3f OrbitEye;
    TVector3f OrbitTarget;
    TRay Ray;               // picking ray of the last orbit frame
    std::string PickedName; // short string: the sphere group under the mouse, or empty
    bool Zooming = false;
    std::int32_t ZoomFrame = 0; // 0..10 fly-in, 11 hold, 30..40 fly-out, 41 done
    TVector3f ZoomEye;
    TVector3f ZoomTarget;

    // The view's mouse-move handler: position, orbit speed and the zoom-out trigger. The caller
    // repaints the view afterwards.
    void MouseMove(std::int32_t X, std::int32_t Y, std::int32_t PanelWidth);

    // One frame's camera step: projection values, then the orbit (with picking) or the zoom.
    // Returns the index of the sphere group whose track the zoom names in this frame, -1 when
    // none. Without a sphere mesh nothing is picked and the camera only orbits.
    std::int32_t UpdateCamera(TCamera& Camera, const TMesh* SphereMesh, std::int32_t PanelWidth,
                              std::int32_t PanelHeight, std::uint32_t TickMs);

private:
    void OrbitStep(TCamera& Camera, const TMesh* SphereMesh, std::int32_t PanelWidth,
                   std::int32_t PanelHeight, std::uint32_t TickMs);
    std::int32_t ZoomStep(TCamera& Camera, const TMesh* SphereMesh, std::uint32_t TickMs);
};
