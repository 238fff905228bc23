// The scene: every mesh and material of the disc, loaded by archive member name, bound by
// material name, prepared once and drawn every frame.
//
// Where it stands: scene/ holds geometry and drawing, below disc/ and above content/, whose
// streams it reads. Loading and the plain logic (OBJ reading, normals, bounds and picking, camera
// vectors, material files) need no GL context; Prepare and Draw run with the view's context.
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
    // Builds every material's texture and every mesh's draw arrays (a current context is
    // needed). Without an image pool, textured materials stay unprepared.
    void Prepare();
    // Deletes the materials' OpenGL textures and the meshes' buffer objects (the context that
    // made them must be current).
    void ReleaseGL();
    // Draws every mesh with that pass flag.
    void Draw(bool pass);
};
