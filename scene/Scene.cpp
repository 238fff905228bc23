// The scene container: loading and binding of meshes and materials.
#include "Scene.h"

namespace {

constexpr std::size_t ShortStringLength = 255;

} // namespace

// Compares against the stored name, which LoadMesh cuts to 255 bytes: a mesh loaded under a
// 300-byte name is found only by its first 255.
TMesh* TScene::FindMesh(const std::string& name) const {
    for (const auto& mesh : Meshes) {
        if (mesh->Name == name) {
            return mesh.get();
        }
    }
    return nullptr;
}

bool TScene::LoadMesh(const std::string& name, TResource& resource) {
    TMemoryStream stream;
    if (!resource.Extract(name, stream)) {
        return false;
    }
    auto mesh = std::make_unique<TMesh>();
    // The result is always true, so it goes untested; skipped lines are listed in the mesh's
    // Untaken.
    mesh->LoadFromStream(stream, nullptr);
    mesh->Name = name.substr(0, ShortStringLength);
    // Bind each group to the first material of its name loaded so far.
    for (std::int32_t g = 0; g < mesh->GroupCount; ++g) {
        TWaveFrontObj& group = mesh->Groups[static_cast<std::size_t>(g)];
        for (const auto& material : Materials) {
            // Without a match Material stays null, and Draw disables texturing for that group.
            if (material->Name == group.MaterialName) {
                // Stays valid as Materials grows, since only the unique_ptrs move; removing the
                // material would leave it dangling.
                group.Material = material.get();
                break;
            }
        }
    }
    Meshes.push_back(std::move(mesh));
    MeshCount = static_cast<std::int32_t>(Meshes.size());
    return true;
}

// Does not revisit loaded meshes, so a material must be loaded before the meshes that name it.
bool TScene::LoadMaterial(const std::string& name, TResource& resource) {
    TMemoryStream stream;
    if (!resource.Extract(name, stream)) {
        return false;
    }
    auto material = std::make_unique<TMaterial>();
    material->LoadFromStream(stream);
    Materials.push_back(std::move(material));
    MaterialCount = static_cast<std::int32_t>(Materials.size());
    return true;
}
