// Meshes made from OBJ text for the presentation tests.
#include "PresentSupport.h"

#include "MemoryStream.h"

#include <sstream>

namespace testsupport {

std::unique_ptr<TMesh> MeshFromObj(const std::string& text, const std::string& name) {
    auto mesh = std::make_unique<TMesh>();
    TMemoryStream stream(text.data(), text.size());
    // Loading must come before BuildInterleaved, which works from the loaded data. The result is
    // ignored, so bad text still returns a mesh.
    mesh->LoadFromStream(stream);
    mesh->Name = name;
    mesh->BuildInterleaved();
    return mesh;
}

std::string RectangleObj(float X0, float Y0, float X1, float Y1, float Z) {
    std::ostringstream text;
    // The corners run around the edge: 0, 0, 2, 1 gives (0,0), (2,0), (2,1), (0,1), joined as one
    // four-cornered face.
    text << "v " << X0 << ' ' << Y0 << ' ' << Z << '\n'
         << "v " << X1 << ' ' << Y0 << ' ' << Z << '\n'
         << "v " << X1 << ' ' << Y1 << ' ' << Z << '\n'
         << "v " << X0 << ' ' << Y1 << ' ' << Z << '\n'
         << "g rectangle\nf 1 2 3 4\n";
    return text.str();
}

} // namespace testsupport
