// Meshes read from Wavefront OBJ data: vertex and texture-coordinate pools, groups of triangles,
// normals, draw arrays, drawing, group bounds and ray picking.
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
    // The draw array in buffer objects, each distinct corner once and the triangles as indices
    // into them; 0 for none.
    std::uint32_t VertexBuffer = 0;
    std::uint32_t IndexBuffer = 0;
    std::int32_t BufferedVertexCount = 0; // distinct corners in VertexBuffer
    // Display lists of the buffered draw, with and without normals, compiled at the first
    // draw in a batch and deleted with the buffers; 0 for none yet.
    mutable std::uint32_t ListWithNormals = 0;
    mutable std::uint32_t ListWithoutNormals = 0;
    TVector3f Low{1, 1, 1};     // the box around the draw array's positions,
    TVector3f High{-1, -1, -1}; // made with it; Low above High: no positions
    TVector3f Center;           // mean of the draw array's positions
    double Radius = 0;          // largest distance of those positions from Center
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

// Looks up an OpenGL entry point by name in the current context; installed by the view.
using TProcResolver = void* (*)(const char* name);
void SetProcResolver(TProcResolver resolver);
// The entry point of name through the installed resolver; nullptr without either.
void* ResolveProc(const char* name);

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
    bool HasVertexArrays = false;  // the driver offers EXT_vertex_array
    bool HasLockArrays = false;    // the driver offers EXT_compiled_vertex_array
    bool HasVertexBuffers = false; // the driver offers ARB_vertex_buffer_object
    TVector3f Translation;
    TVector3f Scale{1, 1, 1};
    // What the last LoadFromStream did not take, by kind in the order first met.
    std::vector<TUntakenObjLines> Untaken;

    // Drops all groups and empties the pools; name, flags and transform stay.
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
    // Reads the current context's extension string (needs a current context).
    void DetectExtensions();
    // The same decision from a given extension string.
    void DetectExtensionsFrom(std::string_view Extensions);
    // Copies every drawable triangle of each group into its draw array.
    void BuildInterleaved();
    // Uploads each group's draw array into buffer objects, where the driver has them, so that
    // drawing no longer sends the vertices every time and each distinct corner is transformed
    // once a draw (needs the current context). The triangles and their order stay. Builds
    // them anew after a change of the draw arrays.
    void BuildBuffers();
    // Deletes the buffer objects (with the context that built them current).
    void ReleaseBuffers();
    // Draws the groups whose material writes depth when Pass is true, the others when false;
    // groups without material in both passes.
    void Draw(bool Pass);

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

// A batch of mesh draws in the current context: each draw enables only the client arrays it
// uses and disables the ones it does not, and leaves them so for the next draw, which therefore
// meets the same state as outside a batch. So too the material: a group whose material was the
// last one applied does not apply it again (depth writes included). A group in buffer objects
// draws through a display list of its draw, compiled at its first draw in a batch. A software
// renderer validates each change of state at the next draw, and for a small mesh that costs
// more than its triangles. Between the draws of a batch only matrices may change. The end
// disables all arrays and turns depth writes on, as a draw outside a batch leaves them. Batches
// do not nest.
void BeginArrayBatch();
void EndArrayBatch();

// Fills Center and Radius of every group from its draw array.
void CalcGroupBounds(TMesh& Mesh);
// The name of the group whose bounding sphere, enlarged by half, the ray passes nearest to its
// centre; empty when it meets none.
std::string PickGroup(const TMesh& Mesh, const TRay& Ray);
