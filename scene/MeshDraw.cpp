// Drawing a mesh: each visible group of the pass through its draw array, or vertex by vertex
// where the driver has no vertex arrays.
#include "Mesh.h"
#include "MeshGL.h"

#include "Material.h"

#include <GL/gl.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The client arrays enabled now: none outside a batch between draws; within a batch, what the
// last draw used (see BeginArrayBatch).
struct TArrayBatch {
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
TArrayBatch Batch;

// Enables the wanted client arrays and disables the others, where they differ from now.
void SetArrays(bool vertex, bool texCoord, bool normal) {
    const auto set = [](GLenum array, bool wanted, bool& enabled) {
        if (wanted != enabled) {
            wanted ? glEnable(array) : glDisable(array);
            enabled = wanted;
        }
    };
    set(GL_VERTEX_ARRAY, vertex, Batch.Vertex);
    set(GL_TEXTURE_COORD_ARRAY, texCoord, Batch.TexCoord);
    set(GL_NORMAL_ARRAY, normal, Batch.Normal);
}

// The array path: one call from the group's draw array, locked where the driver can. The
// array comes from its buffer object where it has one, else from memory. Within a batch a
// buffered group draws through a display list compiled from that call at its first draw: the
// renderer then replays vertices it already holds, without validating the arrays again, which
// for a small mesh costs more than its triangles.
void DrawArray(const TMesh& mesh, const TWaveFrontObj& group, bool normals) {
    const bool buffered = mesh.HasVertexBuffers && group.VertexBuffer != 0;
    GLuint& list = normals ? group.ListWithNormals : group.ListWithoutNormals;
    if (Batch.Active && buffered && list != 0) {
        glCallList(list);
        return;
    }
    // Compiled here, not drawn: the call below draws it.
    const bool compile = Batch.Active && buffered && list == 0;
    // With a buffer bound, the pointers are offsets into it.
    std::uintptr_t start = 0;
    if (buffered) {
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, group.VertexBuffer);
    } else {
        start = reinterpret_cast<std::uintptr_t>(group.Interleaved.data());
    }
    auto at = [start](std::size_t offset) { return reinterpret_cast<const void*>(start + offset); };
    const GLsizei stride = sizeof(TVertexV3fT2fN3f);
    glVertexPointer(3, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Position)));
    if (mesh.HasTexCoords) {
        glTexCoordPointer(2, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, TexCoord)));
    }
    if (normals) {
        glNormalPointer(GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Normal)));
    }
    SetArrays(true, mesh.HasTexCoords, normals);
    const bool lock = mesh.HasLockArrays && glLockArraysEXTEntry && glUnlockArraysEXTEntry;
    if (lock) {
        glLockArraysEXTEntry(0, buffered ? group.BufferedVertexCount : group.InterleavedCount);
    }
    if (buffered) {
        glBindBufferEntry(GL_ELEMENT_ARRAY_BUFFER_ARB, group.IndexBuffer);
        if (compile) {
            list = glGenLists(1);
            if (list != 0) {
                glNewList(list, GL_COMPILE);
            }
        }
        glDrawElements(GL_TRIANGLES, group.InterleavedCount, GL_UNSIGNED_INT, nullptr);
        if (compile && list != 0) {
            glEndList();
        }
        glBindBufferEntry(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, group.InterleavedCount);
    }
    if (lock) {
        glUnlockArraysEXTEntry();
    }
    if (!Batch.Active) {
        SetArrays(false, false, false);
    }
    if (buffered) {
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, 0);
    }
    if (compile && list != 0) {
        glCallList(list);
    }
}

// The immediate path: the same attributes, read from the pools.
void DrawImmediate(const TMesh& mesh, const TWaveFrontObj& group, bool normals) {
    SetArrays(false, false, false); // as outside a batch: without client arrays
    glBegin(GL_TRIANGLES);
    for (std::int32_t j = 0; j < group.TriangleCount; ++j) {
        const TTriangleVT& triangle = group.Triangles[j];
        if (!mesh.IsDrawable(triangle)) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const TVertexV3fN3f& vertex = mesh.Vertices[triangle.V[k]];
            if (mesh.HasTexCoords) {
                const TVector2f texCoord = mesh.TexCoordAt(triangle.T[k]);
                glTexCoord2f(texCoord.u, texCoord.v);
            }
            if (normals) {
                glNormal3f(vertex.Normal.x, vertex.Normal.y, vertex.Normal.z);
            }
            glVertex3f(vertex.Position.x, vertex.Position.y, vertex.Position.z);
        }
    }
    glEnd();
}

} // namespace

namespace {

// Corners with the same bytes draw the same: they share one vertex.
struct TCornerHash {
    std::size_t operator()(const TVertexV3fT2fN3f& corner) const {
        std::array<std::uint32_t, sizeof(TVertexV3fT2fN3f) / 4> words{};
        std::memcpy(words.data(), &corner, sizeof corner);
        std::size_t hash = 0;
        for (std::uint32_t word : words) {
            hash = hash * 1000003u ^ word;
        }
        return hash;
    }
};
struct TCornerEqual {
    bool operator()(const TVertexV3fT2fN3f& a, const TVertexV3fT2fN3f& b) const {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

} // namespace

void TMesh::BuildBuffers() {
    if (!HasVertexArrays || !HasVertexBuffers) {
        return;
    }
    // Errors of earlier calls must not be taken for a failed upload.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    static_assert(sizeof(TVertexV3fT2fN3f) == 32, "corners are compared as their bytes");
    ReleaseBuffers();
    for (TWaveFrontObj& group : Groups) {
        if (group.InterleavedCount <= 0) {
            continue;
        }
        std::vector<TVertexV3fT2fN3f> corners;
        std::vector<std::uint32_t> indices;
        indices.reserve(static_cast<std::size_t>(group.InterleavedCount));
        std::unordered_map<TVertexV3fT2fN3f, std::uint32_t, TCornerHash, TCornerEqual> seen;
        for (std::int32_t i = 0; i < group.InterleavedCount; ++i) {
            const TVertexV3fT2fN3f& corner = group.Interleaved[static_cast<std::size_t>(i)];
            const auto [place, added] =
                seen.try_emplace(corner, static_cast<std::uint32_t>(corners.size()));
            if (added) {
                corners.push_back(corner);
            }
            indices.push_back(place->second);
        }
        GLuint names[2] = {};
        glGenBuffersEntry(2, names);
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, names[0]);
        glBufferDataEntry(GL_ARRAY_BUFFER_ARB,
                          static_cast<GLsizeiptr>(corners.size() * sizeof(TVertexV3fT2fN3f)),
                          corners.data(), GL_STATIC_DRAW_ARB);
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferEntry(GL_ELEMENT_ARRAY_BUFFER_ARB, names[1]);
        glBufferDataEntry(GL_ELEMENT_ARRAY_BUFFER_ARB,
                          static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                          indices.data(), GL_STATIC_DRAW_ARB);
        glBindBufferEntry(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        if (glGetError() != GL_NO_ERROR) {
            // Out of memory: this group keeps drawing from memory.
            glDeleteBuffersEntry(2, names);
            continue;
        }
        group.VertexBuffer = names[0];
        group.IndexBuffer = names[1];
        group.BufferedVertexCount = static_cast<std::int32_t>(corners.size());
    }
}

void TMesh::ReleaseBuffers() {
    for (TWaveFrontObj& group : Groups) {
        for (GLuint* list : {&group.ListWithNormals, &group.ListWithoutNormals}) {
            if (*list != 0) {
                glDeleteLists(*list, 1);
                *list = 0;
            }
        }
        if (group.VertexBuffer != 0 && glDeleteBuffersEntry != nullptr) {
            const GLuint names[2] = {group.VertexBuffer, group.IndexBuffer};
            glDeleteBuffersEntry(2, names);
            group.VertexBuffer = 0;
            group.IndexBuffer = 0;
            group.BufferedVertexCount = 0;
        }
    }
}

void BeginArrayBatch() {
    Batch = TArrayBatch{};
    Batch.Active = true;
}

void EndArrayBatch() {
    if (!Batch.Active) {
        return;
    }
    SetArrays(false, false, false);
    if (Batch.DepthMaskOwed) {
        glDepthMask(GL_TRUE);
    }
    Batch = TArrayBatch{};
}

void TMesh::Draw(bool Pass) {
    glPushMatrix();
    glTranslatef(Translation.x, Translation.y, Translation.z);
    glScalef(Scale.x, Scale.y, Scale.z);
    for (std::int32_t g = 0; g < GroupCount; ++g) {
        const TWaveFrontObj& group = Groups[g];
        if (!group.Visible) {
            continue;
        }
        bool normals = false;
        const TMaterial* material = group.Material;
        if (material != nullptr) {
            if (material->ZWrite != Pass) {
                continue;
            }
            normals = material->Lighting;
        }
        if (!Batch.Active) {
            if (material != nullptr) {
                material->Apply();
            } else {
                glDisable(GL_TEXTURE_2D);
            }
        } else if (material != nullptr && material->Prepared > 0) {
            // The state that this material sets, depth mask included, is in place when it
            // was the last one applied and nothing changed since.
            if (Batch.Applied != material) {
                material->Apply();
                Batch.Applied = material;
            }
            Batch.DepthMaskOwed = false;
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
            Batch.Applied = nullptr;
        }
        if (group.InterleavedCount > 0 && HasVertexArrays) {
            DrawArray(*this, group, normals);
        } else {
            DrawImmediate(*this, group, normals);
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
