// Shapes of the sample disc's meshes and their OBJ text.
#include "DiscMesh.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

// Builds meshes as OBJ text. The shape functions compute points, register them through AddVertex
// and AddTexCoord, and pass the returned 1-based indices to Face with a direction that counts as
// outside. Face looks the points up again, settles the winding and appends one line, so a shape
// may list its corners in either turning sense. Vertices, texture coordinates and faces collect in
// separate strings that Text joins at the end. A group must be started before the first face, and
// several shapes can share one builder because the indices run on across them.
constexpr double Pi = 3.14159265358979323846;

// Fixed-point numbers with '.' whatever the locale, and never an exponent letter.
std::string Number(double value) {
    // Catches small negatives: -0.00001 would otherwise come out as "-0.0000" at four decimals.
    if (std::fabs(value) < 5e-5)
        value = 0;
    char buffer[32];
    // to_chars writes no terminating zero, so the string is cut at result.ptr. The buffer holds a
    // sign, 26 whole digits, the point and four decimals.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, result.ptr);
}

TPoint3 Sub(TPoint3 a, TPoint3 b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
// Right-handed: X cross Y gives +Z. The sign test in Face depends on this order of the operands.
TPoint3 Cross(TPoint3 a, TPoint3 b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
double Dot(TPoint3 a, TPoint3 b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

} // namespace

int TObjBuilder::AddVertex(TPoint3 p) {
    // Kept at full precision beside the rounded text, because Face needs the numbers to work out a
    // normal.
    Positions.push_back(p);
    Vertices += "v " + Number(p.X) + " " + Number(p.Y) + " " + Number(p.Z) + "\n";
    // The size after the push is the new vertex's 1-based index: the first call returns 1.
    return static_cast<int>(Positions.size());
}

int TObjBuilder::AddTexCoord(double u, double v) {
    // Only a count is kept, as no later step reads texture coordinates back.
    TexCoords += "vt " + Number(u) + " " + Number(v) + "\n";
    return ++TexCoordCount;
}

void TObjBuilder::Group(const std::string& name, const std::string& material) {
    // A line break inside a name would end the "g" or "usemtl" line early and turn the rest into a
    // line of its own. Both names are tested before anything is appended, so a throw leaves the
    // builder unchanged.
    if (name.find_first_of("\r\n") != std::string::npos ||
        material.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("names must fit on one line");
    Faces += "g " + name + "\nusemtl " + material + "\n";
    ++Groups;
}

void TObjBuilder::Face(std::vector<std::pair<int, int>> corners, TPoint3 outward) {
    // Without a preceding group the face would have no material. The count is tested first because
    // three corners are read below.
    if (corners.size() < 3 || corners.size() > 4 || Groups == 0)
        throw std::invalid_argument("faces have three or four corners and follow a group");
    // Three corners fix the plane, so a fourth must lie in it. Index 0 wraps to a huge number
    // after the subtraction and makes at() throw. Example: (0,0,0), (1,0,0), (0,1,0) with outward
    // +Z gives a cross product of +Z, so the second and last corners change places; in a quad that
    // reverses the loop and keeps its first corner. A product of zero leaves the order as given.
    const TPoint3 p0 = Positions.at(static_cast<std::size_t>(corners[0].first - 1));
    const TPoint3 p1 = Positions.at(static_cast<std::size_t>(corners[1].first - 1));
    const TPoint3 p2 = Positions.at(static_cast<std::size_t>(corners[2].first - 1));
    // The reader's normal is the opposite of (p1 - p0) x (p2 - p0): make it point outward.
    if (Dot(Cross(Sub(p1, p0), Sub(p2, p0)), outward) > 0)
        std::swap(corners[1], corners[corners.size() - 1]);
    Faces += "f";
    for (auto [v, t] : corners)
        Faces += " " + std::to_string(v) + "/" + std::to_string(t);
    Faces += "\n";
    // A triangle adds 1 and a quad 2, so the total is in triangles although quads are written as
    // one "f" line.
    Triangles += static_cast<int>(corners.size()) - 2;
}

std::string TObjBuilder::Text() const {
    // Face indices count positions within their own kind of line, so moving all "v" lines before
    // all "vt" lines leaves them valid, whatever order the calls came in.
    return "# " + Comment + "\n" + Vertices + TexCoords + Faces;
}

// Needs at least two stacks and three slices to enclose a volume. With 12 stacks and 18 slices it
// adds 2 + 11 * 18 = 200 vertices, 13 * 19 = 247 texture coordinates and 2 * 18 + 10 * 18 * 2 =
// 396 triangles.
void AddSphere(TObjBuilder& obj, TPoint3 c, double r, int stacks, int slices, double uRepeat,
               double vRepeat) {
    auto point = [&](int stack, int slice) {
        // theta runs from 0 at the +Y pole to Pi at the -Y pole; phi starts at +Z and grows
        // towards +X.
        const double theta = Pi * stack / stacks;
        const double phi = 2 * Pi * slice / slices;
        return TPoint3{c.X + r * std::sin(theta) * std::sin(phi), c.Y + r * std::cos(theta),
                       c.Z + r * std::sin(theta) * std::cos(phi)};
    };
    const int top = obj.AddVertex(point(0, 0));
    // The poles stay out of the ring list because each is a single vertex, not a row of slices.
    std::vector<int> ring; // ring[(stack - 1) * slices + slice]
    for (int stack = 1; stack < stacks; ++stack)
        for (int slice = 0; slice < slices; ++slice)
            ring.push_back(obj.AddVertex(point(stack, slice)));
    const int bottom = obj.AddVertex(point(stacks, 0));
    // The last column lies on the same points as the first but has u = uRepeat instead of 0.
    // Sharing them would squeeze the whole texture backwards into the last slice.
    std::vector<int> uv; // (stacks + 1) x (slices + 1), the seam column doubled
    for (int stack = 0; stack <= stacks; ++stack)
        for (int slice = 0; slice <= slices; ++slice)
            uv.push_back(obj.AddTexCoord(uRepeat * slice / slices,
                                         vRepeat * (1.0 - static_cast<double>(stack) / stacks)));
    auto vertexAt = [&](int stack, int slice) {
        if (stack == 0)
            return top;
        if (stack == stacks)
            return bottom;
        // The remainder closes the ring: with 18 slices, slice 18 is vertex 0 of its row again.
        // uvAt must not wrap like this, or the doubled seam column would go unused.
        return ring[static_cast<std::size_t>((stack - 1) * slices + slice % slices)];
    };
    auto uvAt = [&](int stack, int slice) {
        return uv[static_cast<std::size_t>(stack * (slices + 1) + slice)];
    };
    for (int stack = 0; stack < stacks; ++stack)
        for (int slice = 0; slice < slices; ++slice) {
            const TPoint3 mid = point(stack, slice); // any point of the face gives "outward"
            const TPoint3 outward = Sub(point(stack + 1, slice), c);
            // The centre lies behind the plane of every face, so the vector from it to any corner
            // of the face has the right sign. The cap faces use the top pole or a point of the
            // upper ring.
            const TPoint3 hint = stack == 0 ? Sub(mid, c) : outward;
            if (stack == 0)
                obj.Face({{vertexAt(0, 0), uvAt(0, slice)},
                          {vertexAt(1, slice), uvAt(1, slice)},
                          {vertexAt(1, slice + 1), uvAt(1, slice + 1)}},
                         hint);
            else if (stack == stacks - 1)
                obj.Face({{vertexAt(stack, slice), uvAt(stack, slice)},
                          {vertexAt(stack, slice + 1), uvAt(stack, slice + 1)},
                          {vertexAt(stacks, 0), uvAt(stacks, slice)}},
                         Sub(point(stack, slice), c));
            else
                obj.Face({{vertexAt(stack, slice), uvAt(stack, slice)},
                          {vertexAt(stack, slice + 1), uvAt(stack, slice + 1)},
                          {vertexAt(stack + 1, slice + 1), uvAt(stack + 1, slice + 1)},
                          {vertexAt(stack + 1, slice), uvAt(stack + 1, slice)}},
                         outward);
        }
}

namespace {

// The flakes lie in the plane z = 0, where a normal can only be +Z or -Z, so this one hint suits
// all their pieces.
const TPoint3 Facing{0, 0, 1};

// A planar polygon (convex, three or four corners) with texture coordinates from its position.
void FlatFace(TObjBuilder& obj, const std::vector<TPoint3>& corners, double radius) {
    // radius is that of the whole flake, not of this piece, so all pieces cut their share from one
    // picture: x = -radius gives u = 0, x = 0 gives 0.5 and x = radius gives 1.
    std::vector<std::pair<int, int>> face;
    for (const TPoint3& p : corners)
        face.push_back({obj.AddVertex(p),
                        obj.AddTexCoord(p.X / (2 * radius) + 0.5, p.Y / (2 * radius) + 0.5)});
    obj.Face(face, Facing);
}

// A bar of the given width from a to b in the XY plane.
void Bar(TObjBuilder& obj, TPoint3 a, TPoint3 b, double width, double radius) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double length = std::hypot(dx, dy);
    // Half the width, at right angles to the bar. From (0,0) to (0,2) with width 0.4 this is
    // (-0.2, 0), so the corners lie at x = -0.2 and 0.2. The ends must differ, as length is a
    // divisor.
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    FlatFace(obj,
             {{a.X + nx, a.Y + ny, 0},
              {b.X + nx, b.Y + ny, 0},
              {b.X - nx, b.Y - ny, 0},
              {a.X - nx, a.Y - ny, 0}},
             radius);
}

// Angle 0 points along +Y and grows towards +X, clockwise as seen from the front.
TPoint3 Polar(double radius, double angle) {
    return {radius * std::sin(angle), radius * std::cos(angle), 0};
}

} // namespace

void AddSixArmedFlake(TObjBuilder& obj, double radius) {
    // All sizes are shares of radius, so the flake scales as a whole.
    const double arm = radius * 0.16;
    for (int i = 0; i < 6; ++i) { // the hexagonal heart
        const double a0 = i * Pi / 3, a1 = (i + 1) * Pi / 3;
        FlatFace(obj, {{0, 0, 0}, Polar(radius * 0.22, a0), Polar(radius * 0.22, a1)}, radius);
    }
    for (int i = 0; i < 6; ++i) {
        const double a = i * Pi / 3;
        // The bar starts inside the heart to leave no gap: its inner corners are about 0.17 of
        // radius from the centre, while the hexagon's sides come no nearer than 0.19.
        Bar(obj, Polar(radius * 0.15, a), Polar(radius * 0.88, a), arm, radius);
        // The tip's base is 2 * 0.88 * sin(0.09), about 0.158 of radius, which nearly matches the
        // arm's width of 0.16.
        FlatFace(obj,
                 {Polar(radius * 0.88, a - 0.09), Polar(radius, a), Polar(radius * 0.88, a + 0.09)},
                 radius);
        for (double along : {0.45, 0.68}) { // two pairs of branches on each arm
            const TPoint3 root = Polar(radius * along, a);
            // Branches shorten towards the tip: 0.35 of radius at 0.45 and about 0.19 at 0.68.
            const double twig = radius * (0.95 - along) * 0.7;
            for (double side : {-1.0, 1.0}) {
                const double b = a + side * Pi / 3;
                Bar(obj, root, {root.X + twig * std::sin(b), root.Y + twig * std::cos(b), 0},
                    arm * 0.8, radius);
            }
        }
    }
}

void AddStarFlake(TObjBuilder& obj, double radius, int points) {
    for (int i = 0; i < points; ++i) {
        // Neighbouring kites meet at a notch, since a + half of one point equals a - half of the
        // next. At least three points are needed for a proper kite; eight give 8 * (2 + 1) = 24
        // triangles.
        const double a = 2 * Pi * i / points, half = Pi / points;
        // a kite per point: centre, inner notch, tip, next notch
        FlatFace(obj,
                 {{0, 0, 0},
                  Polar(radius * 0.38, a - half),
                  Polar(radius, a),
                  Polar(radius * 0.38, a + half)},
                 radius);
        // a small crystal between two points
        FlatFace(obj,
                 {Polar(radius * 0.42, a + half * 0.8), Polar(radius * 0.62, a + half),
                  Polar(radius * 0.42, a + half * 1.2)},
                 radius);
    }
}

namespace {

// The faces of one filled cell of block letters from x0 to x1 and y0 to y1, its sides only
// where no neighbouring cell is filled. Each face has its own corners so that its
// normal stays its own; the texture runs across the letters (left, width) and up their height.
void AddBlockCell(TObjBuilder& obj, double x0, double x1, double y0, double y1, double depth,
                  double left, double width, double height, bool leftFilled, bool rightFilled,
                  bool aboveFilled, bool belowFilled) {
    // The four corners must go round the loop, in either sense; a crossed order would break the
    // quad.
    auto face = [&](TPoint3 a, TPoint3 b, TPoint3 c, TPoint3 d, TPoint3 outward) {
        std::vector<std::pair<int, int>> corners;
        for (TPoint3 p : {a, b, c, d}) {
            // Depth plays no part, so front and back share u and the picture is mirrored when seen
            // from behind, while the sides stretch the texture's edge colours along z.
            const double u = (p.X - left) / width, v = p.Y / height;
            corners.push_back({obj.AddVertex(p), obj.AddTexCoord(u, v)});
        }
        obj.Face(corners, outward);
    };
    const double z0 = -depth / 2, z1 = depth / 2;
    face({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
    face({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1});
    if (!leftFilled)
        face({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
    if (!rightFilled)
        face({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
    if (!aboveFilled)
        face({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0});
    if (!belowFilled)
        face({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
}

} // namespace

void AddBlockText(TObjBuilder& obj, const std::string& text, double cell, double depth) {
    // Top row first. A new glyph needs seven rows of five characters, because filled indexes them
    // without looking at their length.
    static const std::map<char, std::array<const char*, 7>> font = {
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    };
    // Five columns and one blank one. The last letter has no gap after it, hence the subtraction
    // below: seven letters with cell 1.3 are 7 * 7.8 - 1.3 = 53.3 wide and start at x = -26.65.
    const double advance = 6 * cell;
    const double width = text.size() * advance - cell;
    const double height = 7 * cell;
    const double left = -width / 2;
    auto filled = [&](std::size_t letter, int column, int row) {
        // Cells outside the glyph count as empty, so its outer edges get their side faces.
        if (letter >= text.size() || column < 0 || column > 4 || row < 0 || row > 6)
            return false;
        return font.at(text[letter])[static_cast<std::size_t>(row)][column] == '#';
    };
    for (std::size_t letter = 0; letter < text.size(); ++letter) {
        // Tested before filled looks the letter up. Letters ahead of an unknown one are already in
        // obj when this throws.
        if (!font.count(text[letter]))
            throw std::invalid_argument("no glyph for a letter of the logo");
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                if (!filled(letter, column, row))
                    continue;
                const double x0 = left + letter * advance + column * cell, x1 = x0 + cell;
                // Row 0 is the top one, so rows count down while y goes up: row 6 stands on y = 0.
                const double y1 = (7 - row) * cell, y0 = y1 - cell;
                AddBlockCell(obj, x0, x1, y0, y1, depth, left, width, height,
                             filled(letter, column - 1, row), filled(letter, column + 1, row),
                             filled(letter, column, row - 1), filled(letter, column, row + 1));
            }
    }
}

void AddBlockMask(TObjBuilder& obj, const std::vector<std::string>& rows, double cell,
                  double depth) {
    // No rows, or rows without characters, add nothing. Unequal rows are refused before the first
    // vertex is added, and filled relies on that when it indexes by column.
    const int height = static_cast<int>(rows.size());
    const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    for (const std::string& row : rows)
        if (static_cast<int>(row.size()) != columns)
            throw std::invalid_argument("the rows of a letter picture differ in length");
    // Blank columns count towards the width, so the picture is centred as a whole, not just its
    // filled cells.
    const double width = columns * cell, top = height * cell, left = -width / 2;
    const double z0 = -depth / 2, z1 = depth / 2;
    auto filled = [&](int column, int row) {
        return column >= 0 && column < columns && row >= 0 && row < height &&
               rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#';
    };
    auto face = [&](TPoint3 a, TPoint3 b, TPoint3 c, TPoint3 d, TPoint3 outward) {
        std::vector<std::pair<int, int>> corners;
        for (TPoint3 p : {a, b, c, d})
            corners.push_back({obj.AddVertex(p), obj.AddTexCoord((p.X - left) / width, p.Y / top)});
        obj.Face(corners, outward);
    };
    // Each run of filled cells in a row is one block: one face in front and one behind, a side
    // at each end, and its top and bottom where no cell lies above or below.
    for (int row = 0; row < height; ++row) {
        const double y1 = (height - row) * cell, y0 = y1 - cell;
        for (int start = 0; start < columns;) {
            if (!filled(start, row)) {
                ++start;
                continue;
            }
            int end = start;
            // Ends at the picture's edge too, as filled is false beyond the last column.
            while (filled(end + 1, row))
                ++end;
            const double x0 = left + start * cell, x1 = left + (end + 1) * cell;
            face({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
            face({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1});
            face({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
            face({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
            for (int neighbour : {row - 1, row + 1}) {
                const bool above = neighbour < row;
                const double y = above ? y1 : y0;
                // Splits the edge into stretches with no neighbour. For a run of columns 0 to 3
                // under "#..#", only columns 1 and 2 are open, and one top face spans them from
                // left + cell to left + 3 * cell.
                for (int from = start; from <= end;) {
                    if (filled(from, neighbour)) {
                        ++from;
                        continue;
                    }
                    int to = from;
                    while (to + 1 <= end && !filled(to + 1, neighbour))
                        ++to;
                    const double a = left + from * cell, b = left + (to + 1) * cell;
                    face({a, y, z0}, {a, y, z1}, {b, y, z1}, {b, y, z0},
                         {0, above ? 1.0 : -1.0, 0});
                    from = to + 1;
                }
            }
            // The cell after the run is empty or outside, so no filled cell is skipped.
            start = end + 1;
        }
    }
}

// Needs at least one ring, since the fan round the centre reads ring 1, and three spokes. Five
// rings and 32 spokes give 161 vertices and 32 + 4 * 32 * 2 = 288 triangles.
void AddStageDisc(TObjBuilder& obj, double radius, int rings, int spokes) {
    const int centre = obj.AddVertex({0, 0, 0});
    const int centreUv = obj.AddTexCoord(0.5, 0.5);
    std::vector<int> vertex, uv;
    for (int ring = 1; ring <= rings; ++ring)
        for (int spoke = 0; spoke < spokes; ++spoke) {
            const double a = 2 * Pi * spoke / spokes, r = radius * ring / rings;
            vertex.push_back(obj.AddVertex({r * std::sin(a), 0, r * std::cos(a)}));
            uv.push_back(obj.AddTexCoord(0.5 + 0.5 * r / radius * std::sin(a),
                                         0.5 + 0.5 * r / radius * std::cos(a)));
        }
    auto at = [&](int ring, int spoke) {
        // The remainder joins the last spoke to the first. Texture coordinates may wrap with it
        // here, unlike on the sphere, because they follow the flat position and meet without a
        // jump.
        return static_cast<std::size_t>((ring - 1) * spokes + spoke % spokes);
    };
    const TPoint3 up{0, 1, 0};
    for (int spoke = 0; spoke < spokes; ++spoke)
        obj.Face({{centre, centreUv},
                  {vertex[at(1, spoke)], uv[at(1, spoke)]},
                  {vertex[at(1, spoke + 1)], uv[at(1, spoke + 1)]}},
                 up);
    for (int ring = 1; ring < rings; ++ring)
        for (int spoke = 0; spoke < spokes; ++spoke)
            obj.Face({{vertex[at(ring, spoke)], uv[at(ring, spoke)]},
                      {vertex[at(ring, spoke + 1)], uv[at(ring, spoke + 1)]},
                      {vertex[at(ring + 1, spoke + 1)], uv[at(ring + 1, spoke + 1)]},
                      {vertex[at(ring + 1, spoke)], uv[at(ring + 1, spoke)]}},
                     up);
}
