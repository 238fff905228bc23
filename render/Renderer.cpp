// The renderer of one context: its offer and entry points, the scene's textures and buffers,
// materials' state and the draw paths, and the glow sum.
//
// Index:
//   The offer and the entry points
//   Textures and buffers       Prepare and Release
//   Materials                  Apply
//   Meshes                     the draw paths and the batch
//   The glow sum
//   Instances                  one mesh at many placements in one call
#include "Renderer.h"

#include "ImagePool.h"
#include "Material.h"
#include "Scene.h"

#include <GL/glu.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#ifndef GL_COMPRESSED_RGBA_ARB
// Fallbacks for a gl.h that ends before these extensions. Each guard tests only the first name of
// its group, so a header that defines that one has to define the rest as well.
#define GL_COMPRESSED_RGBA_ARB 0x84EE
#endif
#ifndef GL_FRAGMENT_PROGRAM_ARB
#define GL_FRAGMENT_PROGRAM_ARB 0x8804
#define GL_PROGRAM_FORMAT_ASCII_ARB 0x8875
#define GL_PROGRAM_ERROR_POSITION_ARB 0x864B
#define GL_MAX_TEXTURE_IMAGE_UNITS_ARB 0x8872
#endif
#ifndef GL_TEXTURE0_ARB
#define GL_TEXTURE0_ARB 0x84C0
#endif
#ifndef GL_VERTEX_SHADER
#define GL_VERTEX_SHADER 0x8B31
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_COMPILE_STATUS 0x8B81
#define GL_LINK_STATUS 0x8B82
#endif

// The material's values go to OpenGL as they are.
static_assert(gl::Never == GL_NEVER && gl::Less == GL_LESS && gl::Equal == GL_EQUAL &&
              gl::Lequal == GL_LEQUAL && gl::Greater == GL_GREATER && gl::Notequal == GL_NOTEQUAL &&
              gl::Gequal == GL_GEQUAL && gl::Always == GL_ALWAYS);
static_assert(gl::Zero == GL_ZERO && gl::One == GL_ONE && gl::SrcColor == GL_SRC_COLOR &&
              gl::OneMinusSrcColor == GL_ONE_MINUS_SRC_COLOR && gl::SrcAlpha == GL_SRC_ALPHA &&
              gl::OneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA && gl::DstAlpha == GL_DST_ALPHA &&
              gl::OneMinusDstAlpha == GL_ONE_MINUS_DST_ALPHA && gl::DstColor == GL_DST_COLOR &&
              gl::OneMinusDstColor == GL_ONE_MINUS_DST_COLOR &&
              gl::SrcAlphaSaturate == GL_SRC_ALPHA_SATURATE);
static_assert(gl::Line == GL_LINE && gl::Fill == GL_FILL && gl::Flat == GL_FLAT &&
              gl::Smooth == GL_SMOOTH);
// Apply hands the material's fields straight to calls that take a GLenum; the same type means no
// conversion on the way.
static_assert(std::is_same_v<TGLEnum, GLenum>);

// ---------------------------------------------------------------------------------------------
// The offer and the entry points

namespace {

// Stores the entry point and tells whether there is one; a null resolver counts as a driver that
// has none. proc is overwritten on failure too. In a chain of calls joined by &&, those before the
// failure stay filled and those after it are not touched, so callers go by the result of the whole
// chain.
template <class Proc>
bool Resolve(TProcResolver resolve, Proc& proc, const char* name) {
    proc = resolve != nullptr ? reinterpret_cast<Proc>(resolve(name)) : nullptr;
    return proc != nullptr;
}

} // namespace

// Reads the strings of the context that is current.
TGLOffer TGLOffer::OfCurrentContext() {
    TGLOffer offer;
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr) {
        char* end = nullptr;
        // strtol stops at the first character that is no digit. For "4.6.0", Major becomes 4, end
        // points at the first dot, and Minor is read as 6 from the character after it; what
        // follows is ignored.
        offer.Major = static_cast<int>(std::strtol(version, &end, 10));
        offer.Minor =
            end != nullptr && *end == '.' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
    }
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // A core profile answers this query with null, which a std::string cannot be made from.
    offer.Extensions = extensions != nullptr ? extensions : "";
    return offer;
}

// An offer that reaches the Buffers draw path at most. It names no texture compression,
// framebuffer objects, fragment programs or instanced arrays, so the renderer goes without them
// whatever the resolver could find.
TGLOffer TGLOffer::OpenGL11() {
    return {1, 1, "GL_EXT_vertex_array GL_EXT_compiled_vertex_array GL_ARB_vertex_buffer_object"};
}

// A plain text search, which is why callers may give a name with or without its GL_ prefix.
bool TGLOffer::Has(std::string_view extension) const {
    return std::string_view(Extensions).find(extension) != std::string_view::npos;
}

// Settles once what this context can do; the draw calls then go by the stored results. The context
// must be current, since programs are built here. The order counts: MakeInstanceProgram reads
// DrawPath and uses GenBuffers, so the buffers come before it.
TRenderer::TRenderer(const TGLOffer& Offer, TProcResolver Resolve) : Offered(Offer) {
    const bool arrays = Offered.Has("EXT_vertex_array");
    // A driver that names an extension but hands out no entry points goes without it.
    if (Offered.Has("EXT_compiled_vertex_array")) {
        if (!::Resolve(Resolve, Lock, "glLockArraysEXT") ||
            !::Resolve(Resolve, Unlock, "glUnlockArraysEXT")) {
            // Both or neither: DrawArray tests Lock alone before it calls Unlock.
            Lock = nullptr;
            Unlock = nullptr;
        }
    }
    const bool buffers = Offered.Has("GL_ARB_vertex_buffer_object") &&
                         ::Resolve(Resolve, GenBuffers, "glGenBuffersARB") &&
                         ::Resolve(Resolve, DeleteBuffers, "glDeleteBuffersARB") &&
                         ::Resolve(Resolve, BindBuffer, "glBindBufferARB") &&
                         ::Resolve(Resolve, BufferData, "glBufferDataARB");
    // Buffers need the client arrays as well, because the same pointer calls describe the data,
    // only with offsets in place of addresses.
    DrawPath = arrays && buffers ? TDrawPath::Buffers
               : arrays          ? TDrawPath::ClientArrays
                                 : TDrawPath::Immediate;
    Compression = Offered.Has("ARB_texture_compression");
    ResolveFramebuffers(Resolve);
    MakeGlowProgram(Resolve);
    MakeInstanceProgram(Resolve);
}

// The maps own their OpenGL names, so this needs the context they were made in to be current. The
// meshes and materials serve only as keys here and are not looked into.
TRenderer::~TRenderer() {
    for (const auto& [material, texture] : Textures) {
        glDeleteTextures(1, &texture);
    }
    for (const auto& [mesh, groups] : Buffers) {
        for (const TGroupBuffers& group : groups) {
            // A group that was never uploaded, or whose upload failed, holds 0 and draws from
            // memory; it has nothing to delete.
            if (group.Vertices != 0) {
                const GLuint names[2] = {group.Vertices, group.Indices};
                DeleteBuffers(2, names);
            }
        }
    }
    // The two programs are built separately, so one may exist without the other.
    for (const GLuint program : {GlowProgram, GlowLayerProgram}) {
        if (program != 0) {
            DeletePrograms(1, &program);
        }
    }
    // PlacementBuffer is made just before InstanceProgram is set, so a program other than 0
    // vouches for the buffer and for the entry points used here.
    if (InstanceProgram != 0) {
        DeleteProgram(InstanceProgram);
        DeleteBuffers(1, &PlacementBuffer);
    }
}

// All or nothing: either each entry point is found or the table is emptied.
void TRenderer::ResolveFramebuffers(TProcResolver Resolve) {
    // The ARB extension has the same entry point names as OpenGL 3.0, without a suffix, so one
    // list serves both.
    if (!Offered.AtLeast(3, 0) && !Offered.Has("GL_ARB_framebuffer_object")) {
        return;
    }
    TFramebufferProcs& p = FramebufferEntries;
    HasFramebuffers = ::Resolve(Resolve, p.GenFramebuffers, "glGenFramebuffers") &&
                      ::Resolve(Resolve, p.DeleteFramebuffers, "glDeleteFramebuffers") &&
                      ::Resolve(Resolve, p.BindFramebuffer, "glBindFramebuffer") &&
                      ::Resolve(Resolve, p.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
                      ::Resolve(Resolve, p.GenRenderbuffers, "glGenRenderbuffers") &&
                      ::Resolve(Resolve, p.DeleteRenderbuffers, "glDeleteRenderbuffers") &&
                      ::Resolve(Resolve, p.BindRenderbuffer, "glBindRenderbuffer") &&
                      ::Resolve(Resolve, p.RenderbufferStorage, "glRenderbufferStorage") &&
                      ::Resolve(Resolve, p.FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
                      ::Resolve(Resolve, p.FramebufferTexture2D, "glFramebufferTexture2D") &&
                      ::Resolve(Resolve, p.BlitFramebuffer, "glBlitFramebuffer");
    if (!HasFramebuffers) {
        // The chain may have filled the first few entries before one failed; clearing them leaves
        // no half-filled table.
        p = {};
    }
}

// ---------------------------------------------------------------------------------------------
// Textures and buffers

namespace {

// A new texture object with the pixels and their mipmaps, filtered and wrapped as asked; it
// stays bound.
GLuint UploadTexture(const TTexturePixels& pixels, bool interpolation, bool repeat, bool compress) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The mode belongs to the active texture unit, not to this texture, so it stays in force after
    // another texture is bound. It multiplies the texel by the material's or the light's colour.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (interpolation) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // Clamping to the edge keeps filtering at the border from mixing in texels of the opposite
    // side.
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Builds every level down to 1 x 1, which the mipmap filters above need, and rescales sizes
    // the driver cannot take. Bytes must hold Width * Height * 4 bytes in the order blue, green,
    // red, alpha.
    gluBuild2DMipmaps(GL_TEXTURE_2D, compress ? GL_COMPRESSED_RGBA_ARB : GL_RGBA, pixels.Width,
                      pixels.Height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.Bytes.data());
    return texture;
}

// Corners with the same bytes draw the same: they share one vertex.
struct TCornerHash {
    // Hashes the corner as eight 32-bit words. The copy by memcpy reads the floats' bits without
    // breaking the aliasing rules.
    std::size_t operator()(const TVertexV3fT2fN3f& corner) const {
        std::array<std::uint32_t, sizeof(TVertexV3fT2fN3f) / 4> words{};
        std::memcpy(words.data(), &corner, sizeof corner);
        std::size_t hash = 0;
        for (std::uint32_t word : words) {
            // The multiplication comes before the exclusive or, so the order of the words counts:
            // the words 1, 2 give 1000003 ^ 2 = 1000001, while 2, 1 give 2000006 ^ 1 = 2000007.
            hash = hash * 1000003u ^ word;
        }
        return hash;
    }
};
// Compares bytes, as the hash does, so equal corners have equal hashes. This is stricter than
// comparing floats: 0.0 and -0.0 stay two corners. It also finds a corner with a NaN again, which
// == would not.
struct TCornerEqual {
    bool operator()(const TVertexV3fT2fN3f& a, const TVertexV3fT2fN3f& b) const {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

} // namespace

// Uploads what the scene needs before it is drawn. A material that already has its texture is
// skipped, while each mesh is built and uploaded anew, so a second call picks up changed geometry
// but not a changed picture.
void TRenderer::Prepare(TScene& Scene) {
    // Stands in for a scene without a pool and lives only for this call.
    TImagePool noImages;
    TImagePool& pool = Scene.ImagePool != nullptr ? *Scene.ImagePool : noImages;
    for (const auto& material : Scene.Materials) {
        PrepareMaterial(*material, pool);
    }
    for (const auto& mesh : Scene.Meshes) {
        // PrepareMesh reads the corner array and its count, so this has to come first.
        mesh->BuildInterleaved();
        PrepareMesh(*mesh);
    }
}

// Textures are found by the material's address. A change to the picture, the filter or the
// wrapping shows only after ReleaseMaterial and a new Prepare, and a material must be released
// before it is destroyed, or another at the same address would inherit its texture.
void TRenderer::PrepareMaterial(TMaterial& Material, TImagePool& Pool) {
    if (Textures.contains(&Material)) {
        return;
    }
    const TTexturePixels pixels = Material.ResolveTexture(Pool);
    // A material without pixels gets no entry: TextureOf then gives 0, Apply turns texturing off,
    // and the next Prepare asks for the picture again.
    if (pixels.Width > 0 && pixels.Height > 0) {
        Textures[&Material] =
            UploadTexture(pixels, Material.Interpolation, Material.TextureRepeat, Compression);
    }
}

// Uploads each group as its distinct corners and a list of indices into them. The old buffers go
// first, so that a repeated call replaces them and does not leak. On the other draw paths nothing
// is uploaded.
void TRenderer::PrepareMesh(const TMesh& Mesh) {
    ReleaseMesh(Mesh);
    if (DrawPath != TDrawPath::Buffers) {
        return;
    }
    // Errors of earlier calls must not be taken for a failed upload.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    static_assert(sizeof(TVertexV3fT2fN3f) == 32, "corners are compared as their bytes");
    // One entry per group, under the same index as in Mesh.Groups; those skipped below keep zeros,
    // which Draw takes as no buffers.
    std::vector<TGroupBuffers> groups(Mesh.Groups.size());
    for (std::size_t g = 0; g < Mesh.Groups.size(); ++g) {
        const TWaveFrontObj& group = Mesh.Groups[g];
        if (group.InterleavedCount <= 0) {
            continue;
        }
        std::vector<TVertexV3fT2fN3f> corners;
        std::vector<std::uint32_t> indices;
        indices.reserve(static_cast<std::size_t>(group.InterleavedCount));
        std::unordered_map<TVertexV3fT2fN3f, std::uint32_t, TCornerHash, TCornerEqual> seen;
        for (std::int32_t i = 0; i < group.InterleavedCount; ++i) {
            const TVertexV3fT2fN3f& corner = group.Interleaved[static_cast<std::size_t>(i)];
            // The index offered is the one the corner gets if it is new; a known corner keeps its
            // first. Two triangles A B C and A C D thus store the corners A B C D and the indices
            // 0 1 2 0 2 3. There are still InterleavedCount indices, the count the draw calls use.
            const auto [place, added] =
                seen.try_emplace(corner, static_cast<std::uint32_t>(corners.size()));
            if (added) {
                corners.push_back(corner);
            }
            indices.push_back(place->second);
        }
        GLuint names[2] = {};
        GenBuffers(2, names);
        BindBuffer(GL_ARRAY_BUFFER_ARB, names[0]);
        BufferData(GL_ARRAY_BUFFER_ARB,
                   static_cast<GLsizeiptr>(corners.size() * sizeof(TVertexV3fT2fN3f)),
                   corners.data(), GL_STATIC_DRAW_ARB);
        // Unbound at once: with a buffer left bound, the addresses that DrawArray passes for a
        // group in memory would be taken as offsets into it.
        BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, names[1]);
        BufferData(GL_ELEMENT_ARRAY_BUFFER_ARB,
                   static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                   GL_STATIC_DRAW_ARB);
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        // One check covers both uploads, so the pair is kept or dropped together.
        if (glGetError() != GL_NO_ERROR) {
            // Out of memory: this group keeps drawing from memory.
            DeleteBuffers(2, names);
            continue;
        }
        groups[g] = {names[0], names[1], static_cast<std::int32_t>(corners.size())};
    }
    Buffers[&Mesh] = std::move(groups);
}

// Call it while the scene's materials and meshes still exist and the context is current: the
// entries are found by their addresses.
void TRenderer::Release(const TScene& Scene) {
    for (const auto& material : Scene.Materials) {
        ReleaseMaterial(*material);
    }
    for (const auto& mesh : Scene.Meshes) {
        ReleaseMesh(*mesh);
    }
}

void TRenderer::ReleaseMaterial(const TMaterial& Material) {
    if (const auto found = Textures.find(&Material); found != Textures.end()) {
        glDeleteTextures(1, &found->second);
        Textures.erase(found);
    }
    // The batch knows its last material by address only. Forgetting it makes the next use apply
    // the state in full and not rely on a texture that is gone.
    if (Batch.Applied == &Material) {
        Batch.Applied = nullptr;
    }
}

// Does nothing for a mesh without an entry, which lets PrepareMesh call it for new meshes too.
void TRenderer::ReleaseMesh(const TMesh& Mesh) {
    const auto found = Buffers.find(&Mesh);
    if (found == Buffers.end()) {
        return;
    }
    for (const TGroupBuffers& group : found->second) {
        if (group.Vertices != 0) {
            const GLuint names[2] = {group.Vertices, group.Indices};
            DeleteBuffers(2, names);
        }
    }
    Buffers.erase(found);
}

GLuint TRenderer::TextureOf(const TMaterial& Material) const {
    const auto found = Textures.find(&Material);
    return found != Textures.end() ? found->second : 0;
}

// Counts the distinct corners stored for the group, not its indices: a quad of two triangles gives
// 4, not 6. It is 0 for an unknown mesh, an index out of range or a group that draws from memory.
std::int32_t TRenderer::BufferedVertexCount(const TMesh& Mesh, std::int32_t Group) const {
    const auto found = Buffers.find(&Mesh);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (found == Buffers.end() || Group < 0 ||
        static_cast<std::size_t>(Group) >= found->second.size()) {
        return 0;
    }
    return found->second[static_cast<std::size_t>(Group)].VertexCount;
}

// ---------------------------------------------------------------------------------------------
// Materials

void TRenderer::Apply(const TMaterial& Material) {
    if (Material.Prepared <= 0) {
        return;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Material.Ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Material.Diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Material.Specular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, Material.Emission.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, Material.Shininess);
    glPolygonMode(GL_FRONT, Material.PolygonModeFront);
    glPolygonMode(GL_BACK, Material.PolygonModeBack);
    glShadeModel(Material.ShadeModel);
    // Both branches set the switch, here and for the states below, so nothing of the previous
    // material carries over.
    if (const GLuint texture = TextureOf(Material); texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (Material.AlphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(Material.AlphaFunc, Material.AlphaRef);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (Material.Blend) {
        glEnable(GL_BLEND);
        glBlendFunc(Material.BlendSrc, Material.BlendDst);
    } else {
        glDisable(GL_BLEND);
    }
    // With lighting on, the reflection colours set above decide the result; with it off, Color
    // below does.
    if (Material.Lighting) {
        glEnable(GL_LIGHTING);
    } else {
        glDisable(GL_LIGHTING);
    }
    glColor4fv(Material.Color.data());
    // With the mask off, glClear would not clear the depth buffer either. That is why Draw and
    // EndBatch see to it that the mask is turned on again.
    glDepthMask(Material.ZWrite ? GL_TRUE : GL_FALSE);
}

// ---------------------------------------------------------------------------------------------
// Meshes

void TRenderer::SetArrays(bool Vertex, bool TexCoord, bool Normal) {
    // Calls OpenGL only for a change. The flags in Batch mirror the client state, so they hold
    // true only as long as these three arrays are switched through this method alone.
    const auto set = [](GLenum array, bool wanted, bool& enabled) {
        if (wanted != enabled) {
            wanted ? glEnableClientState(array) : glDisableClientState(array);
            enabled = wanted;
        }
    };
    set(GL_VERTEX_ARRAY, Vertex, Batch.Vertex);
    set(GL_TEXTURE_COORD_ARRAY, TexCoord, Batch.TexCoord);
    set(GL_NORMAL_ARRAY, Normal, Batch.Normal);
}

// The array path: one call from the group's draw array, locked where the driver can. The array
// comes from its buffer objects where it has them, else from memory.
void TRenderer::DrawArray(const TMesh& Mesh, const TWaveFrontObj& Group,
                          const TGroupBuffers* Buffered, bool Normals) {
    // With a buffer bound, the pointers are offsets into it.
    std::uintptr_t start = 0;
    if (Buffered != nullptr) {
        BindBuffer(GL_ARRAY_BUFFER_ARB, Buffered->Vertices);
    } else {
        // Without a buffer, start is the address of the array in memory, and the same offsets then
        // give real addresses.
        start = reinterpret_cast<std::uintptr_t>(Group.Interleaved.data());
    }
    auto at = [start](std::size_t offset) { return reinterpret_cast<const void*>(start + offset); };
    const GLsizei stride = sizeof(TVertexV3fT2fN3f);
    glVertexPointer(3, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Position)));
    if (Mesh.HasTexCoords) {
        glTexCoordPointer(2, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, TexCoord)));
    }
    if (Normals) {
        glNormalPointer(GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Normal)));
    }
    SetArrays(true, Mesh.HasTexCoords, Normals);
    if (Lock != nullptr) {
        // The range counts the vertices that may be fetched: the distinct corners for a buffer,
        // the full list in memory. The pointers have to be set before the lock and stay unchanged
        // until Unlock.
        Lock(0, Buffered != nullptr ? Buffered->VertexCount : Group.InterleavedCount);
    }
    if (Buffered != nullptr) {
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, Buffered->Indices);
        // With an index buffer bound, the null pointer means offset 0 in it. The count is that of
        // the full corner list, since each of its corners has one index.
        glDrawElements(GL_TRIANGLES, Group.InterleavedCount, GL_UNSIGNED_INT, nullptr);
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, Group.InterleavedCount);
    }
    if (Lock != nullptr) {
        Unlock();
    }
    // In a batch the arrays stay on for the next group, and EndBatch turns them off. Outside one,
    // each draw cleans up after itself.
    if (!Batch.Active) {
        SetArrays(false, false, false);
    }
    if (Buffered != nullptr) {
        BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    }
}

// The immediate path: the same attributes, read from the pools.
void TRenderer::DrawImmediate(const TMesh& Mesh, const TWaveFrontObj& Group, bool Normals) {
    SetArrays(false, false, false); // as outside a batch: without client arrays
    glBegin(GL_TRIANGLES);
    for (std::int32_t j = 0; j < Group.TriangleCount; ++j) {
        const TTriangleVT& triangle = Group.Triangles[static_cast<std::size_t>(j)];
        // Tested before the indices are used on the pools below.
        if (!Mesh.IsDrawable(triangle)) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const TVertexV3fN3f& vertex = Mesh.Vertices[static_cast<std::size_t>(triangle.V[k])];
            if (Mesh.HasTexCoords) {
                const TVector2f texCoord = Mesh.TexCoordAt(triangle.T[k]);
                glTexCoord2f(texCoord.u, texCoord.v);
            }
            if (Normals) {
                glNormal3f(vertex.Normal.x, vertex.Normal.y, vertex.Normal.z);
            }
            // glVertex3f issues the corner with the texture coordinate and normal current at that
            // moment, so it must come last.
            glVertex3f(vertex.Position.x, vertex.Position.y, vertex.Position.z);
        }
    }
    glEnd();
}

// Starts a record in which repeated state calls are left out. The flags are reset to off without a
// call to OpenGL, so the client arrays must really be off by now, as a draw outside a batch leaves
// them.
void TRenderer::BeginBatch() {
    Batch = TBatch{};
    Batch.Active = true;
}

void TRenderer::EndBatch() {
    if (!Batch.Active) {
        return;
    }
    // Must come before the record is reset, because SetArrays compares with its flags to know
    // which arrays to turn off.
    SetArrays(false, false, false);
    // Pays what the last draw put off, so that code after the batch finds depth writes on.
    if (Batch.DepthMaskOwed) {
        glDepthMask(GL_TRUE);
    }
    Batch = TBatch{};
}

// Draws the mesh's visible groups that belong to the pass: with Pass true those whose material
// writes depth, with false the others. A group without a material has nothing to sort it by and is
// drawn in either pass.
void TRenderer::Draw(const TMesh& Mesh, bool Pass) {
    const auto buffered = Buffers.find(&Mesh);
    const std::vector<TGroupBuffers>* groupBuffers =
        buffered != Buffers.end() ? &buffered->second : nullptr;
    glPushMatrix();
    // The later call acts on the vertex first: it is scaled, then moved. With scale 3 and
    // translation 10, x = 2 goes to 16. The instance program's vertex shader keeps the same order.
    glTranslatef(Mesh.Translation.x, Mesh.Translation.y, Mesh.Translation.z);
    glScalef(Mesh.Scale.x, Mesh.Scale.y, Mesh.Scale.z);
    for (std::int32_t g = 0; g < Mesh.GroupCount; ++g) {
        const TWaveFrontObj& group = Mesh.Groups[static_cast<std::size_t>(g)];
        if (!group.Visible) {
            continue;
        }
        bool normals = false;
        const TMaterial* material = group.Material;
        if (material != nullptr) {
            if (material->ZWrite != Pass) {
                continue;
            }
            // Normals matter only to lighting, so unlit groups do not send them.
            normals = material->Lighting;
        }
        if (!Batch.Active) {
            if (material != nullptr) {
                Apply(*material);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
        } else if (material != nullptr && material->Prepared > 0) {
            UseMaterial(*material);
        } else {
            // Apply sets nothing here: the state is the one before, with the depth writes that
            // the end of the mesh's last draw turned on.
            if (Batch.DepthMaskOwed) {
                glDepthMask(GL_TRUE);
                Batch.DepthMaskOwed = false;
            }
            if (material == nullptr) {
                glDisable(GL_TEXTURE_2D);
            }
            // The state no longer matches a known material, so the next one is applied in full.
            Batch.Applied = nullptr;
        }
        // A group without a corner array goes the immediate way even where the driver has arrays.
        if (group.InterleavedCount > 0 && DrawPath != TDrawPath::Immediate) {
            // Buffers are used only if the mesh has an entry, the entry reaches this group, and
            // its upload worked. The size is tested because groups may have been added since
            // PrepareMesh.
            const TGroupBuffers* buffers =
                groupBuffers != nullptr && static_cast<std::size_t>(g) < groupBuffers->size() &&
                        (*groupBuffers)[static_cast<std::size_t>(g)].Vertices != 0
                    ? &(*groupBuffers)[static_cast<std::size_t>(g)]
                    : nullptr;
            DrawArray(Mesh, group, buffers, normals);
        } else {
            DrawImmediate(Mesh, group, normals);
        }
    }
    glPopMatrix();
    if (Batch.Active) {
        // Left as the last material set it for the next draw; turned on where that draw would
        // meet it on, and at the batch's end.
        Batch.DepthMaskOwed = true;
    } else {
        glDepthMask(GL_TRUE);
    }
}

// Expects a material with Prepared above 0 inside a batch: Apply would do nothing for another, yet
// it would be recorded as applied.
void TRenderer::UseMaterial(const TMaterial& Material) {
    if (!Batch.Active) {
        Apply(Material);
        return;
    }
    // The state that this material sets, depth mask included, is in place when it was the last
    // one applied and nothing changed since.
    if (Batch.Applied != &Material) {
        Apply(Material);
        Batch.Applied = &Material;
    }
    // The mask is now the one this material wants, so the debt is void. Take two meshes that share
    // a material without depth writes: the first turns the mask off and leaves a debt, the second
    // cancels it without a call and leaves its own, and EndBatch turns the mask on.
    Batch.DepthMaskOwed = false;
}

// Opens and closes a batch of its own, so it must not be called within another: BeginBatch would
// drop the outer record.
void TRenderer::Draw(const TScene& Scene, bool Pass) {
    BeginBatch();
    for (const auto& mesh : Scene.Meshes) {
        Draw(*mesh, Pass);
    }
    EndBatch();
}

// ---------------------------------------------------------------------------------------------
// The glow sum

void DrawViewQuad() {
    // The corners run from -1 to 1, which fills the viewport only under identity matrices.
    // SumGlowLayers loads those itself; DrawGlowSum draws under the matrices it finds.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();
}

// Gives projection times modelview, the matrix that takes a point from object to clip coordinates,
// by columns as OpenGL stores it.
TMatrix4d CurrentClipMatrix() {
    TMatrix4d projection{}, modelview{}, product{};
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
    for (std::size_t column = 0; column < 4; ++column) {
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                // Row of the first matrix times column of the second. Entry 13 of the product, row
                // 1 of column 3, sums projection entries 1, 5, 9 and 13 times modelview entries 12
                // to 15.
                sum += projection[k * 4 + row] * modelview[column * 4 + k];
            }
            product[column * 4 + row] = sum;
        }
    }
    return product;
}

void TRenderer::BindLayers(const std::array<GLuint, 4>& Layers) {
    // Counts down from unit 3 so that unit 0 is the active one at the end; the other texture calls
    // here name no unit and rely on that. A layer of 0 unbinds its unit.
    for (std::size_t unit = Layers.size(); unit-- > 0;) {
        ActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
        glBindTexture(GL_TEXTURE_2D, Layers[unit]);
    }
}

// Builds the two programs that add up the glow layers. Where the driver cannot run them, their
// names stay 0, and DrawGlowSum and SumGlowLayers then draw nothing.
void TRenderer::MakeGlowProgram(TProcResolver Resolve) {
    if (!Offered.Has("GL_ARB_fragment_program") || !Offered.Has("GL_ARB_multitexture")) {
        return;
    }
    if (!::Resolve(Resolve, GenPrograms, "glGenProgramsARB") ||
        !::Resolve(Resolve, ProgramString, "glProgramStringARB") ||
        !::Resolve(Resolve, BindProgram, "glBindProgramARB") ||
        !::Resolve(Resolve, DeletePrograms, "glDeleteProgramsARB") ||
        !::Resolve(Resolve, ProgramLocalParameter, "glProgramLocalParameter4fARB") ||
        !::Resolve(Resolve, ActiveTexture, "glActiveTextureARB")) {
        return;
    }
    GLint units = 0;
    // The extension promises only two image units, while both programs read four textures at once.
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &units);
    if (units < 4) {
        return;
    }
    // The four layers at the same coordinates, summed, then weighted: one rounding.
    static const char layers[] = "!!ARBfp1.0\n"
                                 "PARAM weight = program.local[0];\n"
                                 "TEMP a, b, c, d;\n"
                                 "TEX a, fragment.texcoord[0], texture[0], 2D;\n"
                                 "TEX b, fragment.texcoord[0], texture[1], 2D;\n"
                                 "TEX c, fragment.texcoord[0], texture[2], 2D;\n"
                                 "TEX d, fragment.texcoord[0], texture[3], 2D;\n"
                                 "ADD a, a, b;\n"
                                 "ADD a, a, c;\n"
                                 "ADD a, a, d;\n"
                                 "MUL result.color, a, weight;\n"
                                 "END\n";
    GlowProgram = MakeFragmentProgram(layers);
    // The four layers texel for texel, rows reversed: under pixel (s, t) of a Width x Height
    // viewport, the texel centre (s + 0.5, Height - t - 0.5) / size, which the position
    // (s + 0.5, t + 0.5) times (1 / Width, -1 / Height) plus (0, 1) gives.
    static const char reversed[] = "!!ARBfp1.0\n"
                                   "PARAM scale = program.local[0];\n"
                                   "PARAM offset = program.local[1];\n"
                                   "PARAM weight = program.local[2];\n"
                                   "TEMP p, a, b, c, d;\n"
                                   "MAD p, fragment.position, scale, offset;\n"
                                   "TEX a, p, texture[0], 2D;\n"
                                   "TEX b, p, texture[1], 2D;\n"
                                   "TEX c, p, texture[2], 2D;\n"
                                   "TEX d, p, texture[3], 2D;\n"
                                   "ADD a, a, b;\n"
                                   "ADD a, a, c;\n"
                                   "ADD a, a, d;\n"
                                   "MUL result.color, a, weight;\n"
                                   "END\n";
    // For example, with Height 4 the lowest pixel row has position 0.5, and 0.5 * -1/4 + 1 = 0.875
    // = 3.5 / 4, the centre of the topmost texel row.
    GlowLayerProgram = MakeFragmentProgram(reversed);
}

// Gives 0 where the driver refuses the source, with nothing left behind.
GLuint TRenderer::MakeFragmentProgram(std::string_view Source) {
    // Each glGetError gives back one recorded error, so old ones are drained in a loop. The limit
    // of 16 ends it where the call keeps reporting an error, as it may without a usable context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint program = 0;
    GenPrograms(1, &program);
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
    ProgramString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                  static_cast<GLsizei>(Source.size()), Source.data());
    GLint errorAt = -1;
    // The position is -1 after a source that was accepted, else the place of the first error.
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    if (glGetError() != GL_NO_ERROR || errorAt != -1) {
        DeletePrograms(1, &program);
        return 0;
    }
    return program;
}

// Draws the weighted sum of the four layers in one quad, under the caller's matrices, blending and
// tests.
void TRenderer::DrawGlowSum(const std::array<GLuint, 4>& Layers, float Weight) {
    if (GlowProgram == 0) {
        return;
    }
    BindLayers(Layers);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, GlowProgram);
    // The weight for alpha is 1, so only the colours are scaled. Local parameters belong to the
    // bound program, hence the order after BindProgram.
    ProgramLocalParameter(GL_FRAGMENT_PROGRAM_ARB, 0, Weight, Weight, Weight, 1);
    DrawViewQuad();
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // Unit 0 keeps the first layer bound; the other three are freed.
    BindLayers({Layers[0], 0, 0, 0});
}

// Writes the sum of the layers into the framebuffer bound for drawing, rows reversed. Width and
// Height have to be those of the viewport, with its corner at (0, 0), since the program derives
// its texture coordinates from the pixel position. It leaves the matrix mode at GL_MODELVIEW.
void TRenderer::SumGlowLayers(const std::array<GLuint, 4>& Layers, std::int32_t Width,
                              std::int32_t Height, float Weight) {
    if (GlowLayerProgram == 0 || Width <= 0 || Height <= 0) {
        return;
    }
    // Every fragment is written as the program gives it: no test, no blend, both faces filled.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // The old matrices are kept on their stacks; identity makes the quad's corners the viewport's.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    BindLayers(Layers);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, GlowLayerProgram);
    // Scale and offset of the program's MAD: x / Width + 0 and -y / Height + 1, the second turning
    // the rows over.
    ProgramLocalParameter(GL_FRAGMENT_PROGRAM_ARB, 0, 1 / static_cast<float>(Width),
                          -1 / static_cast<float>(Height), 0, 0);
    ProgramLocalParameter(GL_FRAGMENT_PROGRAM_ARB, 1, 0, 1, 0, 0);
    ProgramLocalParameter(GL_FRAGMENT_PROGRAM_ARB, 2, Weight, Weight, Weight, 1);
    DrawViewQuad();
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // Unbinds all four units, so that a layer may be drawn into next without being a source at the
    // same time.
    BindLayers({});
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// ---------------------------------------------------------------------------------------------
// Instances

void TRenderer::MakeInstanceProgram(TProcResolver Resolve) {
    // DrawInstances takes its corners and indices from buffer objects, so without the Buffers path
    // the program would have no use.
    const bool instancedArrays =
        Offered.AtLeast(3, 3) || (Offered.AtLeast(2, 0) && Offered.Has("GL_ARB_instanced_arrays"));
    if (!instancedArrays || DrawPath != TDrawPath::Buffers) {
        return;
    }
    // Needed only to build the program, so they stay local; the entry points that drawing needs
    // are kept in the renderer.
    GLuint (*createShader)(GLenum) = nullptr;
    void (*shaderSource)(GLuint, GLsizei, const char* const*, const GLint*) = nullptr;
    void (*compileShader)(GLuint) = nullptr;
    void (*getShaderiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*deleteShader)(GLuint) = nullptr;
    GLuint (*createProgram)() = nullptr;
    void (*attachShader)(GLuint, GLuint) = nullptr;
    void (*bindAttribLocation)(GLuint, GLuint, const char*) = nullptr;
    void (*linkProgram)(GLuint) = nullptr;
    void (*getProgramiv)(GLuint, GLenum, GLint*) = nullptr;
    GLint (*getUniformLocation)(GLuint, const char*) = nullptr;
    // OpenGL 3.3 names these without a suffix, the extension with one.
    const auto resolveEither = [&](auto& proc, const char* core, const char* extension) {
        // The core name is tried first. A failed try leaves null, which the second then
        // overwrites.
        return ::Resolve(Resolve, proc, core) || ::Resolve(Resolve, proc, extension);
    };
    if (!::Resolve(Resolve, createShader, "glCreateShader") ||
        !::Resolve(Resolve, shaderSource, "glShaderSource") ||
        !::Resolve(Resolve, compileShader, "glCompileShader") ||
        !::Resolve(Resolve, getShaderiv, "glGetShaderiv") ||
        !::Resolve(Resolve, deleteShader, "glDeleteShader") ||
        !::Resolve(Resolve, createProgram, "glCreateProgram") ||
        !::Resolve(Resolve, attachShader, "glAttachShader") ||
        !::Resolve(Resolve, bindAttribLocation, "glBindAttribLocation") ||
        !::Resolve(Resolve, linkProgram, "glLinkProgram") ||
        !::Resolve(Resolve, getProgramiv, "glGetProgramiv") ||
        !::Resolve(Resolve, getUniformLocation, "glGetUniformLocation") ||
        !::Resolve(Resolve, UseProgram, "glUseProgram") ||
        !::Resolve(Resolve, DeleteProgram, "glDeleteProgram") ||
        !::Resolve(Resolve, Uniform3f, "glUniform3f") ||
        !::Resolve(Resolve, Uniform4f, "glUniform4f") ||
        !::Resolve(Resolve, Uniform1f, "glUniform1f") ||
        !::Resolve(Resolve, Uniform1i, "glUniform1i") ||
        !::Resolve(Resolve, EnableVertexAttribArray, "glEnableVertexAttribArray") ||
        !::Resolve(Resolve, DisableVertexAttribArray, "glDisableVertexAttribArray") ||
        !::Resolve(Resolve, VertexAttribPointer, "glVertexAttribPointer") ||
        !resolveEither(VertexAttribDivisor, "glVertexAttribDivisor", "glVertexAttribDivisorARB") ||
        !resolveEither(DrawElementsInstanced, "glDrawElementsInstanced",
                       "glDrawElementsInstancedARB")) {
        return;
    }
    // The fixed-function transform of an unlit vertex, with the mesh's own move and scale and
    // the instance's placement before the modelview matrix; the fragments coloured as fixed
    // function colours them, the material's colour modulated by its texture. The colour comes
    // as it is, not interpolated between the corners (which may round it the other way).
    static const char vertexSource[] =
        "#version 120\n"
        "attribute vec4 placementX;\n"
        "attribute vec4 placementY;\n"
        "attribute vec4 placementZ;\n"
        "uniform vec3 meshTranslation;\n"
        "uniform vec3 meshScale;\n"
        "void main() {\n"
        "    vec4 own = vec4(gl_Vertex.xyz * meshScale + meshTranslation, 1.0);\n"
        "    vec4 placed = vec4(dot(placementX, own), dot(placementY, own),\n"
        "                       dot(placementZ, own), 1.0);\n"
        "    gl_Position = gl_ModelViewProjectionMatrix * placed;\n"
        "    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
        "}\n";
    // The clamp stands for the one fixed function applies to a colour before it is multiplied by
    // the texel.
    static const char fragmentSource[] = "#version 120\n"
                                         "uniform vec4 colour;\n"
                                         "uniform float textured;\n"
                                         "uniform sampler2D picture;\n"
                                         "void main() {\n"
                                         "    vec4 c = clamp(colour, 0.0, 1.0);\n"
                                         "    if (textured > 0.5) {\n"
                                         "        c *= texture2D(picture, gl_TexCoord[0].st);\n"
                                         "    }\n"
                                         "    gl_FragColor = c;\n"
                                         "}\n";
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Failures are gathered, not acted on at once, so that a single place below checks and cleans
    // up.
    bool compiledAll = true;
    const auto compile = [&](GLenum kind, const char* source) {
        const GLuint shader = createShader(kind);
        const char* const sources[1] = {source};
        shaderSource(shader, 1, sources, nullptr);
        compileShader(shader);
        GLint compiled = 0;
        getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        compiledAll = compiledAll && compiled != 0;
        return shader;
    };
    const GLuint vertexShader = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource);
    const GLuint program = createProgram();
    attachShader(program, vertexShader);
    attachShader(program, fragmentShader);
    // Generic attributes that no conventional one shares on any driver.
    bindAttribLocation(program, PlacementAttributes[0], "placementX");
    bindAttribLocation(program, PlacementAttributes[1], "placementY");
    bindAttribLocation(program, PlacementAttributes[2], "placementZ");
    // The bindings above take effect only at linking, so they have to come before it.
    linkProgram(program);
    // A deleted shader lives on while it is attached, so the program keeps both and frees them
    // when it is deleted.
    deleteShader(vertexShader);
    deleteShader(fragmentShader);
    GLint linked = 0;
    getProgramiv(program, GL_LINK_STATUS, &linked);
    if (!compiledAll || linked == 0 || glGetError() != GL_NO_ERROR) {
        DeleteProgram(program);
        return;
    }
    ColourAt = getUniformLocation(program, "colour");
    TexturedAt = getUniformLocation(program, "textured");
    // Uniform1i sets a value in the program in use, hence the short switch. A sampler takes the
    // number of a texture unit, here 0, not a texture's name.
    UseProgram(program);
    Uniform1i(getUniformLocation(program, "picture"), 0);
    UseProgram(0);
    MeshTranslationAt = getUniformLocation(program, "meshTranslation");
    MeshScaleAt = getUniformLocation(program, "meshScale");
    GenBuffers(1, &PlacementBuffer);
    // Set last: a name other than 0 tells CanDrawInstances and the destructor that the locations
    // and the placement buffer are ready.
    InstanceProgram = program;
}

// Tells whether one call for many placements gives the same picture as one Draw for each.
// Instancing draws a group at all placements before the next group, so the order differs from
// separate draws. It is therefore allowed only where each group of the pass adds its colour to the
// picture and leaves the depth buffer alone, as sums do not depend on order.
bool TRenderer::CanDrawInstances(const TMesh& Mesh, bool Pass) const {
    if (InstanceProgram == 0) {
        return false;
    }
    const auto buffered = Buffers.find(&Mesh);
    for (std::int32_t g = 0; g < Mesh.GroupCount; ++g) {
        const TWaveFrontObj& group = Mesh.Groups[static_cast<std::size_t>(g)];
        const TMaterial* material = group.Material;
        if (!group.Visible || (material != nullptr && material->ZWrite != Pass)) {
            continue;
        }
        // The groups must have been uploaded: an instanced call has no path that draws from
        // memory.
        if (group.InterleavedCount <= 0 || buffered == Buffers.end() ||
            static_cast<std::size_t>(g) >= buffered->second.size() ||
            buffered->second[static_cast<std::size_t>(g)].Vertices == 0) {
            return false;
        }
        // Lit groups are refused because the vertex shader computes no lighting. A group without a
        // material fails the first test.
        const bool adds = material != nullptr && material->Prepared > 0 && !material->Lighting &&
                          !material->ZWrite && material->Blend && material->BlendDst == GL_ONE &&
                          (material->BlendSrc == GL_ONE || material->BlendSrc == GL_SRC_ALPHA);
        if (!adds) {
            return false;
        }
    }
    return true;
}

void TRenderer::DrawInstances(const TMesh& Mesh, bool Pass,
                              const std::vector<TPlacement>& Placements) {
    if (Placements.empty() || !CanDrawInstances(Mesh, Pass)) {
        return;
    }
    const std::vector<TGroupBuffers>& groupBuffers = Buffers.find(&Mesh)->second;
    UseProgram(InstanceProgram);
    Uniform3f(MeshTranslationAt, Mesh.Translation.x, Mesh.Translation.y, Mesh.Translation.z);
    Uniform3f(MeshScaleAt, Mesh.Scale.x, Mesh.Scale.y, Mesh.Scale.z);
    BindBuffer(GL_ARRAY_BUFFER_ARB, PlacementBuffer);
    // Replaces the buffer's whole store, so the number of placements may differ from call to call.
    BufferData(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptr>(Placements.size() * sizeof(TPlacement)),
               Placements.data(), GL_STREAM_DRAW_ARB);
    for (std::size_t row = 0; row < PlacementAttributes.size(); ++row) {
        const GLuint attribute = PlacementAttributes[row];
        // A placement is read as three rows of four floats, at byte offsets 0, 16 and 32. The
        // attribute remembers the buffer bound now, so binding a group's vertices later does not
        // disturb it.
        VertexAttribPointer(attribute, 4, GL_FLOAT, GL_FALSE, sizeof(TPlacement),
                            reinterpret_cast<const void*>(row * 4 * sizeof(float)));
        // Divisor 1 moves on once per instance; with 0 each vertex would take another placement.
        VertexAttribDivisor(attribute, 1);
        EnableVertexAttribArray(attribute);
    }
    const GLsizei stride = sizeof(TVertexV3fT2fN3f);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    for (std::int32_t g = 0; g < Mesh.GroupCount; ++g) {
        const TWaveFrontObj& group = Mesh.Groups[static_cast<std::size_t>(g)];
        const TMaterial* material = group.Material;
        // The material needs no null test: CanDrawInstances refuses a mesh with a visible group
        // that has none.
        if (!group.Visible || material->ZWrite != Pass) {
            continue;
        }
        // The program replaces only the transform and the colouring; blending, alpha test, depth
        // mask and the bound texture still come from here.
        UseMaterial(*material);
        Uniform4f(ColourAt, material->Color[0], material->Color[1], material->Color[2],
                  material->Color[3]);
        // Without a texture the shader skips the sampler and gives the plain colour.
        Uniform1f(TexturedAt, TextureOf(*material) != 0 ? 1.0f : 0.0f);
        const TGroupBuffers& buffers = groupBuffers[static_cast<std::size_t>(g)];
        BindBuffer(GL_ARRAY_BUFFER_ARB, buffers.Vertices);
        glVertexPointer(3, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Position)));
        if (Mesh.HasTexCoords) {
            glTexCoordPointer(2, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, TexCoord)));
        }
        // Normals stay off, since only unlit groups get here.
        SetArrays(true, Mesh.HasTexCoords, false);
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers.Indices);
        DrawElementsInstanced(GL_TRIANGLES, group.InterleavedCount, GL_UNSIGNED_INT, nullptr,
                              static_cast<GLsizei>(Placements.size()));
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    for (const GLuint attribute : PlacementAttributes) {
        DisableVertexAttribArray(attribute);
        // The divisor is state of the context, not of the program; left at 1, it would slow this
        // attribute for other draws too.
        VertexAttribDivisor(attribute, 0);
    }
    BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    UseProgram(0);
    // As at the end of Draw for a mesh: inside a batch the depth mask becomes a debt and the
    // arrays stay on; outside, both are put back at once.
    if (Batch.Active) {
        Batch.DepthMaskOwed = true;
    } else {
        SetArrays(false, false, false);
        glDepthMask(GL_TRUE);
    }
}
