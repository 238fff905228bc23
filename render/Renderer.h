// The renderer of one OpenGL context: what the context offers, read once, the draw path chosen
// from it, the entry points resolved for it, and every OpenGL name made for a scene (material
// textures, the buffer objects of the meshes' draw arrays). Meshes and materials stay plain data;
// the renderer holds what a context made of them, keyed by the object, from Prepare until Release
// (or its own end).
//
// Where it stands: render/ is below app/ and disc/, above scene/, whose data it draws. Everything
// here needs its context current.
#pragma once

#include "Mesh.h"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TImagePool;
class TMaterial;
class TScene;

// What a context offers: its version and its extension string.
struct TGLOffer {
    int Major = 1;
    int Minor = 1;
    std::string Extensions;

    // The current context's.
    static TGLOffer OfCurrentContext();
    // OpenGL 1.1 with the three extensions the draw paths were first written for: vertex arrays,
    // locked (compiled) vertex arrays and vertex buffer objects.
    static TGLOffer OpenGL11();
    bool AtLeast(int major, int minor) const {
        return Major > major || (Major == major && Minor >= minor);
    }
    bool Has(std::string_view extension) const;
};

// How meshes reach OpenGL: from buffer objects, from client arrays in memory, or vertex by
// vertex.
enum class TDrawPath { Buffers, ClientArrays, Immediate };

// Entry points of framebuffer objects; the same names in OpenGL 3.0 and ARB_framebuffer_object.
struct TFramebufferProcs {
    void (*GenFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindFramebuffer)(GLenum, GLuint) = nullptr;
    GLenum (*CheckFramebufferStatus)(GLenum) = nullptr;
    void (*GenRenderbuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindRenderbuffer)(GLenum, GLuint) = nullptr;
    void (*RenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
    void (*FramebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    void (*BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                            GLenum) = nullptr;
};

// A quad over the whole viewport in an identity projection, texture coordinates 0 to 1.
void DrawViewQuad();

// A column-major 4 x 4 matrix, as OpenGL keeps them.
using TMatrix4d = std::array<double, 16>;
// The current projection times the current modelview: object to clip coordinates.
TMatrix4d CurrentClipMatrix();

class TRenderer {
public:
    // For the current context, taking only what Offer names (a real context's own offer, or less
    // of it to draw as an older context would). Resolve finds the entry points; a feature whose
    // entry points it does not give is not used.
    TRenderer(const TGLOffer& Offer, TProcResolver Resolve);
    // Deletes every name it made, with its context current.
    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    const TGLOffer& Offer() const { return Offered; }
    TDrawPath Path() const { return DrawPath; }
    bool LocksArrays() const { return Lock != nullptr; }
    bool CompressesTextures() const { return Compression; }
    // Framebuffer objects with every entry point; null without.
    const TFramebufferProcs* Framebuffers() const {
        return HasFramebuffers ? &FramebufferEntries : nullptr;
    }
    // Whether the glow composite sums its four layers in one pass (a fragment program over four
    // texture units).
    bool SumsGlowInOnePass() const { return GlowProgram != 0; }
    // Whether the context draws one mesh at many places in one call: OpenGL 3.3, or OpenGL 2.0
    // with instanced arrays, and the buffer path.
    bool DrawsInstances() const { return InstanceProgram != 0; }

    // Builds the draw arrays of every mesh and what this context draws them and the materials
    // from: textures from the scene's image pool (textured materials stay unprepared without
    // one) and buffer objects. Preparing again keeps what is made.
    void Prepare(TScene& Scene);
    void PrepareMaterial(TMaterial& Material, TImagePool& Pool);
    // Uploads each group's draw array into buffer objects, on the buffer path: each distinct
    // corner once and the triangles as indices into them. Builds them anew after a change of
    // the draw arrays.
    void PrepareMesh(const TMesh& Mesh);
    // Deletes what was made for the scene, its materials and meshes.
    void Release(const TScene& Scene);
    void ReleaseMaterial(const TMaterial& Material);
    void ReleaseMesh(const TMesh& Mesh);

    // The texture made for a material; 0 for none.
    GLuint TextureOf(const TMaterial& Material) const;
    // The distinct corners of a group in its buffer object; 0 when it draws from memory.
    std::int32_t BufferedVertexCount(const TMesh& Mesh, std::int32_t Group) const;

    // Sets the material's OpenGL state; nothing until its texture was resolved (Prepared).
    void Apply(const TMaterial& Material);
    // Draws the groups whose material writes depth when Pass is true, the others when false;
    // groups without material in both passes. Moves and scales by the mesh's transform.
    void Draw(const TMesh& Mesh, bool Pass);
    // Every mesh with that pass flag, in one batch.
    void Draw(const TScene& Scene, bool Pass);

    // Where one instance of a mesh goes: the rows of a 3 x 4 matrix that takes the mesh's own
    // (moved and scaled) coordinates to those of the current modelview matrix.
    using TPlacement = std::array<float, 12>;
    // Whether DrawInstances draws the mesh's groups of that pass: the context draws instances,
    // and each such group is in buffer objects with a prepared, unlit material that adds its
    // colour to the framebuffer (source factor one or source alpha, destination factor one)
    // without depth writes. Such draws give the same picture in any order.
    bool CanDrawInstances(const TMesh& Mesh, bool Pass) const;
    // What Draw(Mesh, Pass) draws, at every placement, one call per group; only where
    // CanDrawInstances. Within a batch as Draw within one.
    void DrawInstances(const TMesh& Mesh, bool Pass, const std::vector<TPlacement>& Placements);

    // A batch of mesh draws: each draw enables only the client arrays it uses and disables the
    // ones it does not, and leaves them so for the next draw, which therefore meets the same
    // state as outside a batch. So too the material: a group whose material was the last one
    // applied does not apply it again (depth writes included). A software renderer validates
    // each change of state at the next draw, and for a small mesh that costs more than its
    // triangles. Between the draws of a batch only matrices may change. The end disables all
    // arrays and turns depth writes on, as a draw outside a batch leaves them. Batches do not
    // nest.
    void BeginBatch();
    void EndBatch();

    // The four glow textures summed and scaled by Weight, added to the framebuffer in one
    // quad over the viewport, within the scissor box in place. Only where SumsGlowInOnePass.
    // Leaves texture unit 0 active with texturing and the program off.
    void DrawGlowSum(const std::array<GLuint, 4>& Textures, float Weight);

    // Whether the renderer sums four layers before they are stretched (SumGlowLayers).
    bool SumsGlowLayers() const { return GlowLayerProgram != 0; }
    // Each pixel (s, t) of the viewport, as large as the layers, becomes the sum of the four
    // layers' texels (s, Height - 1 - t), rows reversed, weighted by Weight and rounded once:
    // the layers summed before they are stretched, so that the composite samples one texture.
    // Sets and restores its own state; the matrices are left as they are. Only where
    // SumsGlowLayers.
    void SumGlowLayers(const std::array<GLuint, 4>& Layers, std::int32_t Width, std::int32_t Height,
                       float Weight);

private:
    struct TGroupBuffers {
        GLuint Vertices = 0; // 0: the group draws from memory
        GLuint Indices = 0;
        std::int32_t VertexCount = 0;
    };
    // The client arrays enabled now and the material last applied within a batch.
    struct TBatch {
        bool Active = false;
        bool Vertex = false;
        bool TexCoord = false;
        bool Normal = false;
        // The material whose Apply left the state as it is now, depth mask included; null when
        // something else changed it since.
        const TMaterial* Applied = nullptr;
        // A draw outside a batch ends with depth writes on: owed until a material sets the mask.
        bool DepthMaskOwed = false;
    };

    void SetArrays(bool Vertex, bool TexCoord, bool Normal);
    void DrawArray(const TMesh& Mesh, const TWaveFrontObj& Group, const TGroupBuffers* Buffers,
                   bool Normals);
    void DrawImmediate(const TMesh& Mesh, const TWaveFrontObj& Group, bool Normals);
    void ResolveFramebuffers(TProcResolver Resolve);
    // Binds Layers to texture units 0 to 3 and leaves unit 0 active.
    void BindLayers(const std::array<GLuint, 4>& Layers);
    void MakeGlowProgram(TProcResolver Resolve);
    // An ARB fragment program from its text; 0 where the context refuses it.
    GLuint MakeFragmentProgram(std::string_view Source);
    void MakeInstanceProgram(TProcResolver Resolve);
    // The state that Draw sets for a group's material, in a batch or outside.
    void UseMaterial(const TMaterial& Material);

    TGLOffer Offered;
    TDrawPath DrawPath = TDrawPath::Immediate;
    bool Compression = false;
    // Locked arrays.
    void (*Lock)(GLint first, GLsizei count) = nullptr;
    void (*Unlock)() = nullptr;
    // Buffer objects.
    void (*GenBuffers)(GLsizei n, GLuint* buffers) = nullptr;
    void (*DeleteBuffers)(GLsizei n, const GLuint* buffers) = nullptr;
    void (*BindBuffer)(GLenum target, GLuint buffer) = nullptr;
    void (*BufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage) = nullptr;
    // Framebuffer objects.
    bool HasFramebuffers = false;
    TFramebufferProcs FramebufferEntries;
    // The glow sum: multitexture and a fragment program.
    void (*ActiveTexture)(GLenum unit) = nullptr;
    void (*GenPrograms)(GLsizei n, GLuint* programs) = nullptr;
    void (*ProgramString)(GLenum target, GLenum format, GLsizei length, const void* text) = nullptr;
    void (*BindProgram)(GLenum target, GLuint program) = nullptr;
    void (*DeletePrograms)(GLsizei n, const GLuint* programs) = nullptr;
    void (*ProgramLocalParameter)(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                  GLfloat w) = nullptr;
    GLuint GlowProgram = 0;
    GLuint GlowLayerProgram = 0;
    // Instanced drawing: a vertex program, its uniforms and the buffer of the placements.
    void (*UseProgram)(GLuint program) = nullptr;
    void (*DeleteProgram)(GLuint program) = nullptr;
    void (*Uniform3f)(GLint location, GLfloat x, GLfloat y, GLfloat z) = nullptr;
    void (*Uniform4f)(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) = nullptr;
    void (*Uniform1f)(GLint location, GLfloat x) = nullptr;
    void (*Uniform1i)(GLint location, GLint x) = nullptr;
    void (*EnableVertexAttribArray)(GLuint index) = nullptr;
    void (*DisableVertexAttribArray)(GLuint index) = nullptr;
    void (*VertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, const void* pointer) = nullptr;
    void (*VertexAttribDivisor)(GLuint index, GLuint divisor) = nullptr;
    void (*DrawElementsInstanced)(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                  GLsizei instances) = nullptr;
    static constexpr std::array<GLuint, 3> PlacementAttributes = {1, 6, 7};
    GLuint InstanceProgram = 0;
    GLint MeshTranslationAt = -1;
    GLint MeshScaleAt = -1;
    GLint ColourAt = -1;
    GLint TexturedAt = -1;
    GLuint PlacementBuffer = 0;

    std::unordered_map<const TMaterial*, GLuint> Textures;
    std::unordered_map<const TMesh*, std::vector<TGroupBuffers>> Buffers;
    TBatch Batch;
};
