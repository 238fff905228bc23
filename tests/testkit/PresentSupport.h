// Helpers for the view's presentation tests: meshes from OBJ text, ready to draw.
#pragma once

#include "Mesh.h"

#include <memory>
#include <string>

namespace testsupport {

// Loads the OBJ text and builds its draw arrays.
std::unique_ptr<TMesh> MeshFromObj(const std::string& text, const std::string& name = "mesh");

// OBJ text of one axis-aligned rectangle in the plane z = Z.
std::string RectangleObj(float X0, float Y0, float X1, float Y1, float Z = 0);

} // namespace testsupport
