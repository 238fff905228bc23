// The scene: every mesh and material of the disc, loaded by archive member name and bound by
// material name; the renderer prepares it once and draws it every frame.
//
// Where it stands: scene/ holds geometry, below render/ and disc/ and above content/, whose
// streams it reads. Loading and the plain logic (OBJ reading, normals, bounds and picking, camera
// vectors, material files and their texture pixels) need no GL context.
#pragma once

#include "ImagePool.h"
#include "Material.h"
#include "Mesh.h"
#include "Resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TMeshAry = std::vector<std::unique_ptr<TMesh>>;
using TMaterialAry = std::vector<std::unique_ptr<TMaterial>>;

class TScene {
public:
    TImagePool* ImagePool = nullptr; // material textures come from here; not owned
    TMeshAry Meshes;                 // in load order
    std::int32_t MeshCount = 0;
    TMaterialAry Materials; // in load order
    std::int32_t MaterialCount = 0;

    // The first mesh named exactly name (case counts), or null.
    TMesh* FindMesh(const std::string& name) const;
    // Adds the mesh read from member name and binds its groups to the materials loaded so far.
    // False, with nothing added, when the archive lacks the member.
    bool LoadMesh(const std::string& name, TResource& resource);
    // Adds the material read from member name; a member that is no material file still adds a
    // material with the defaults and an empty name. False when the archive lacks the member.
    bool LoadMaterial(const std::string& name, TResource& resource);
};
