// Meshes read from Wavefront OBJ data: vertex and texture-coordinate pools, groups of triangles,
// normals, draw arrays, group bounds and ray picking. Plain data: the renderer draws them.
#pragma once

#include "MemoryStream.h"
#include "Vectors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMaterial;

// One group of a mesh.
struct TWaveFrontObj {
    std::string Name; // short string, from the "g" line
    bool Visible = true;
    std::string MaterialName;       // short string, from the last "usemtl" line
    TMaterial* Material = nullptr;  // owned by the scene
    std::int32_t TriangleCount = 0; // length of Triangles
    TTriangleVTAry Triangles;
    std::int32_t InterleavedCount = 0; // length of Interleaved
    TVertexV3fT2fN3fAry Interleaved;   // three corners per drawable triangle
    TVector3f Low{1, 1, 1};            // the box around the draw array's positions,
    TVector3f High{-1, -1, -1};        // made with it; Low above High: no positions
    TVector3f Center;                  // mean of the draw array's positions
    double Radius = 0;                 // largest distance of those positions from Center
};

using TWaveFrontObjArray = std::vector<TWaveFrontObj>;

// Lines of one kind that the OBJ reader does not take, as LoadFromStream met them. The reader
// takes v, vt, g, usemtl and f lines with v or v/t corners, and # comments; the letters of any
// other line are read as commands wherever they stand.
struct TUntakenObjLines {
    std::string Kind; // the line's command (at most 16 bytes), or "v/t/n" or "v//n" for faces
                      // whose corners carry normals
    std::vector<std::int64_t> FirstLines; // the first three, counted from 1
    std::int64_t Count = 0;
};

// A ray; Direction need not have unit length.
struct TRay {
    TVector3f Origin;
    TVector3f Direction;
};

// Looks up an OpenGL entry point by name in the current context.
using TProcResolver = void* (*)(const char* name);

class TMesh {
public:
    TMesh();
    TMesh(const TMesh&) = delete;
    TMesh& operator=(const TMesh&) = delete;
    ~TMesh();

    std::string Name; // short string: the archive member name
    // Each count is the length of the array after it; the methods below keep the two in step.
    std::int32_t GroupCount = 0;
    TWaveFrontObjArray Groups;
    std::int32_t VertexCount = 0;
    TVertexV3fN3fAry Vertices;
    std::int32_t TexCoordCount = 0;
    TVector2fAry TexCoords;
    bool HasTexCoords = false;
    TVector3f Translation;
    TVector3f Scale{1, 1, 1};
    // What the last LoadFromStream did not take, by kind in the order first met.
    std::vector<TUntakenObjLines> Untaken;

    // Drops all groups and empties the pools; name and transform stay.
    void Clear();
    // Returns the new group's index.
    std::int32_t AddGroup(std::string_view Name, std::string_view MaterialName);
    // Return the new count of the pool.
    std::int32_t AddVertex(double X, double Y, double Z);
    std::int32_t AddTexCoord(double U, double V);
    // Returns the new triangle's index, or -1 when Group does not exist.
    std::int32_t AddTriangle(std::int32_t Group, std::int32_t A, std::int32_t B, std::int32_t C,
                             std::int32_t TA, std::int32_t TB, std::int32_t TC);

    // Replaces the content by the OBJ data from the stream's position on and computes the
    // normals. Always true: what is not understood is skipped, and its lines are named in
    // Untaken.
    bool LoadFromStream(TMemoryStream& Stream, TProgressProc Progress = nullptr);

    // Smoothed unit normals per vertex. Triangles that name a vertex outside the pool or have no
    // area add nothing; a vertex without a usable sum keeps (0, 0, 0).
    void CalcNormals();
    // Copies every drawable triangle of each group into its draw array.
    void BuildInterleaved();
    // True when all three vertex indices of the triangle lie in the vertex pool.
    bool IsDrawable(const TTriangleVT& Triangle) const {
        // Negative indices become large unsigned values and fail the same test.
        const std::size_t count = Vertices.size();
        return static_cast<std::uint32_t>(Triangle.V[0]) < count &&
               static_cast<std::uint32_t>(Triangle.V[1]) < count &&
               static_cast<std::uint32_t>(Triangle.V[2]) < count;
    }
    // The texture coordinate of an index, (0, 0) for -1 or an index outside the pool.
    TVector2f TexCoordAt(std::int32_t Index) const;
};

// Fills Center and Radius of every group from its draw array.
void CalcGroupBounds(TMesh& Mesh);
// The name of the group whose bounding sphere, enlarged by half, the ray passes nearest to its
// centre; empty when it meets none.
std::string PickGroup(const TMesh& Mesh, const TRay& Ray);
