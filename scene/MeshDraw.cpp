// Drawing a mesh: each visible group of the pass through its draw array, or vertex by vertex
// where the driver has no vertex arrays.
#include "Mesh.h"
#include "MeshGL.h"

#include "Material.h"

#include <GL/gl.h>

namespace {

// The array path: one call from the group's draw array, locked where the driver can.
void DrawArray(const TMesh& mesh, const TWaveFrontObj& group, bool normals) {
    const auto* start = reinterpret_cast<const std::uint8_t*>(group.Interleaved.data());
    const GLsizei stride = sizeof(TVertexV3fT2fN3f);
    glVertexPointer(3, GL_FLOAT, stride, start + offsetof(TVertexV3fT2fN3f, Position));
    glEnable(GL_VERTEX_ARRAY);
    if (mesh.HasTexCoords) {
        glTexCoordPointer(2, GL_FLOAT, stride, start + offsetof(TVertexV3fT2fN3f, TexCoord));
        glEnable(GL_TEXTURE_COORD_ARRAY);
    }
    if (normals) {
        glNormalPointer(GL_FLOAT, stride, start + offsetof(TVertexV3fT2fN3f, Normal));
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
