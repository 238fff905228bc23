// Meshes made in code, written as OBJ text that reads back the same way on a byte-by-byte walk:
// only "v", "vt", "g", "usemtl", "f" and "#" lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TPoint3 {
    double X = 0, Y = 0, Z = 0;
};

class TObjBuilder {
public:
    explicit TObjBuilder(std::string comment) : Comment(std::move(comment)) {}

    // Both return 1-based indices, as faces refer to them.
    int AddVertex(TPoint3 p);
    int AddTexCoord(double u, double v);
    // Starts a group; the faces that follow belong to it.
    void Group(const std::string& name, const std::string& material);
    // A face of three or four corners (vertex, texture coordinate). The corners are put in the
    // order whose computed normal points along outward.
    void Face(std::vector<std::pair<int, int>> corners, TPoint3 outward);

    int GroupCount() const { return Groups; }
    int TriangleCount() const { return Triangles; }
    std::string Text() const;

private:
    std::string Comment;
    std::vector<TPoint3> Positions;
    std::string Vertices, TexCoords, Faces;
    int TexCoordCount = 0;
    int Groups = 0;
    int Triangles = 0;
};

// A latitude-longitude sphere; the texture wraps uRepeat times around and vRepeat times from
// pole to pole.
void AddSphere(TObjBuilder& obj, TPoint3 centre, double radius, int stacks, int slices,
               double uRepeat, double vRepeat);

// Flat snowflake shapes in the XY plane around the origin, facing +Z.
void AddSixArmedFlake(TObjBuilder& obj, double radius);
void AddStarFlake(TObjBuilder& obj, double radius, int points);

// Block letters from a 5 x 7 pixel font, standing on y = 0, centred on x = 0, extruded along z.
// Letters known: A E L M U V.
void AddBlockText(TObjBuilder& obj, const std::string& text, double cell, double depth);

// Block letters from a picture of them: rows of equal length, top row first, '#' for a filled
// cell. Standing on y = 0, centred on x = 0, extruded along z; the texture runs across the
// letters and up their height, as AddBlockText's does.
void AddBlockMask(TObjBuilder& obj, const std::vector<std::string>& rows, double cell,
                  double depth);

// A flat web of rings and spokes on y = 0.
void AddStageDisc(TObjBuilder& obj, double radius, int rings, int spokes);
