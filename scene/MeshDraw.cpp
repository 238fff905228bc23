// Drawing a mesh: each visible group of the pass through its draw array, or vertex by vertex
// where the driver has no vertex arrays.
#include "Mesh.h"
#include "MeshGL.h"

#include "Material.h"

#include <GL/gl.h>

namespace {

// The array path: one call from the group's draw array, locked where the driver can. The
// array comes from its buffer object where it has one, else from memory.
void DrawArray(const TMesh& mesh, const TWaveFrontObj& group, bool normals) {
    const bool buffered = group.VertexBuffer != 0;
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
    glEnable(GL_VERTEX_ARRAY);
    if (mesh.HasTexCoords) {
        glTexCoordPointer(2, GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, TexCoord)));
        glEnable(GL_TEXTURE_COORD_ARRAY);
    }
    if (normals) {
        glNormalPointer(GL_FLOAT, stride, at(offsetof(TVertexV3fT2fN3f, Normal)));
        glEnable(GL_NORMAL_ARRAY);
    }
    const bool lock = mesh.HasLockArrays && glLockArraysEXTEntry && glUnlockArraysEXTEntry;
    if (lock) {
        glLockArraysEXTEntry(0, group.InterleavedCount);
    }
    glDrawArrays(GL_TRIANGLES, 0, group.InterleavedCount);
    if (lock) {
        glUnlockArraysEXTEntry();
    }
    glDisable(GL_VERTEX_ARRAY);
    glDisable(GL_NORMAL_ARRAY);
    glDisable(GL_TEXTURE_COORD_ARRAY);
    if (buffered) {
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, 0);
    }
}

// The immediate path: the same attributes, read from the pools.
void DrawImmediate(const TMesh& mesh, const TWaveFrontObj& group, bool normals) {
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

void TMesh::BuildBuffers() {
    if (!HasVertexArrays || !HasVertexBuffers) {
        return;
    }
    // Errors of earlier calls must not be taken for a failed upload.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    for (TWaveFrontObj& group : Groups) {
        if (group.InterleavedCount <= 0 || group.VertexBuffer != 0) {
            continue;
        }
        glGenBuffersEntry(1, &group.VertexBuffer);
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, group.VertexBuffer);
        glBufferDataEntry(
            GL_ARRAY_BUFFER_ARB,
            static_cast<GLsizeiptr>(group.Interleaved.size() * sizeof(TVertexV3fT2fN3f)),
            group.Interleaved.data(), GL_STATIC_DRAW_ARB);
        glBindBufferEntry(GL_ARRAY_BUFFER_ARB, 0);
        if (glGetError() != GL_NO_ERROR) {
            // Out of memory: this group keeps drawing from memory.
            glDeleteBuffersEntry(1, &group.VertexBuffer);
            group.VertexBuffer = 0;
        }
    }
}

void TMesh::ReleaseBuffers() {
    for (TWaveFrontObj& group : Groups) {
        if (group.VertexBuffer != 0) {
            glDeleteBuffersEntry(1, &group.VertexBuffer);
            group.VertexBuffer = 0;
        }
    }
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
        if (group.Material != nullptr) {
            if (group.Material->ZWrite != Pass) {
                continue;
            }
            group.Material->Apply();
            normals = group.Material->Lighting;
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        if (group.InterleavedCount > 0 && HasVertexArrays) {
            DrawArray(*this, group, normals);
        } else {
            DrawImmediate(*this, group, normals);
        }
    }
    glPopMatrix();
    glDepthMask(GL_TRUE);
}
