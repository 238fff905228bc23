// The disc check behind --check.
#include "DiscCheck.h"

#include "Bitmap.h"
#include "Disc.h"
#include "GLEnums.h"
#include "ImagePool.h"
#include "Material.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "Resource.h"
#include "Scene.h"
#include "TrackKind.h"
#include "TrackProbe.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using json = nlohmann::ordered_json;

namespace {

json Color4(const TColor4f& color) {
    json out = json::array();
    for (float c : color) {
        out.push_back(FloatValue(c));
    }
    return out;
}

json Vector3(const TVector3f& v) {
    return json::array({FloatValue(v.x), FloatValue(v.y), FloatValue(v.z)});
}

json MaterialJson(const TMaterialFacts& facts) {
    const TMaterial& material = facts.Material;
    return json{
        {"member", facts.Member},
        {"accepted", facts.Accepted},
        {"name", material.Name},
        {"ambient", Color4(material.Ambient)},
        {"diffuse", Color4(material.Diffuse)},
        {"specular", Color4(material.Specular)},
        {"emission", Color4(material.Emission)},
        {"shininess", FloatValue(material.Shininess)},
        {"color", Color4(material.Color)},
        {"alpha_test", material.AlphaTest},
        {"alpha_func", GLEnumToName(material.AlphaFunc)},
        {"alpha_ref", FloatValue(material.AlphaRef)},
        {"blend", material.Blend},
        {"blend_src", GLEnumToName(material.BlendSrc)},
        {"blend_dst", GLEnumToName(material.BlendDst)},
        {"polygon_mode_front", GLEnumToName(material.PolygonModeFront)},
        {"polygon_mode_back", GLEnumToName(material.PolygonModeBack)},
        {"shade_model", GLEnumToName(material.ShadeModel)},
        {"lighting", material.Lighting},
        {"interpolation", material.Interpolation},
        {"zwrite", material.ZWrite},
        {"texture_file", material.TextureFile},
        {"texture_repeat", material.TextureRepeat},
        {"alpha_texture_file", material.AlphaTextureFile},
        {"alpha_ref_rgb", json::array({FloatValue(material.RefR), FloatValue(material.RefG),
                                       FloatValue(material.RefB)})},
    };
}

json MeshJson(const TMeshFacts& mesh, bool geometry) {
    json groups = json::array();
    for (const TGroupFacts& group : mesh.Groups) {
        json entry{
            {"name", group.Name},
            {"material_name", group.MaterialName},
            {"material", group.Material ? json(*group.Material) : json(nullptr)},
            {"triangles", group.Triangles},
            {"center", Vector3(group.Center)},
            {"radius", group.Radius},
        };
        if (geometry) {
            json indices = json::array();
            for (const auto& triangle : group.TriangleIndices) {
                indices.push_back(json::array({triangle[0], triangle[1], triangle[2], triangle[3],
                                               triangle[4], triangle[5]}));
            }
            entry["triangle_indices"] = indices;
        }
        groups.push_back(entry);
    }
    json entry{
        {"name", mesh.Name},
        {"vertices", mesh.Vertices},
        {"texcoords", mesh.TexCoords},
        {"has_texcoords", mesh.HasTexCoords},
        {"groups", groups},
    };
    if (geometry) {
        json positions = json::array();
        for (const TVector3f& position : mesh.Positions) {
            positions.push_back(Vector3(position));
        }
        json texCoords = json::array();
        for (const TVector2f& uv : mesh.TexCoordPool) {
            texCoords.push_back(json::array({FloatValue(uv.u), FloatValue(uv.v)}));
        }
        entry["positions"] = positions;
        entry["tex_coords"] = texCoords;
    }
    return entry;
}

const char* DescriptionStateName(TDescriptionState state) {
    switch (state) {
    case TDescriptionState::Ok:
        return "ok";
    case TDescriptionState::Missing:
        return "missing";
    case TDescriptionState::Invalid:
        return "invalid";
    }
    return "missing";
}

// The problems and warnings of the checker's own, collected in the order they are found, and
// the meshes whose problems one cause already explains.
class TFindings {
public:
    explicit TFindings(TDiscCheck& check) : Check(check) {}
    void Add(std::string item, std::string what) {
        Check.Problems.push_back({std::move(item), std::move(what)});
    }
    void Warn(std::string item, std::string what) {
        Check.Warnings.push_back({std::move(item), std::move(what)});
    }
    std::set<std::string> ExplainedMeshes; // their groups and sphere count are not reported

private:
    TDiscCheck& Check;
};

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return text;
}

// The archive's member names, for telling a missing member from one not listed and for near
// misses.
class TArchiveIndex {
public:
    explicit TArchiveIndex(TResource& resource) {
        const std::vector<std::string> names = resource.MemberNames();
        for (const std::string& name : names) {
            Names.insert(name);
            ByLowerCase.emplace(Lowered(name), name); // the first of a spelling counts
        }
        // One folder that holds every member: the disc was packed with its folder.
        for (const std::string& name : names) {
            const std::size_t slash = name.find('/');
            const std::string folder =
                slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
            if (folder.empty() || (!Folder.empty() && folder != Folder)) {
                Folder.clear();
                break;
            }
            Folder = folder;
        }
    }

    bool Holds(const std::string& name) const { return Names.contains(name); }

    // What a member that is not in the archive nearly matches, as a clause to append; empty
    // when nothing does.
    std::string NearMiss(const std::string& name) const {
        if (const auto other = ByLowerCase.find(Lowered(name)); other != ByLowerCase.end()) {
            return "; the archive holds " + Quoted(other->second) + ", but names compare with case";
        }
        if (!Folder.empty() && Holds(Folder + name)) {
            return "; the archive holds " + Quoted(Folder + name) +
                   ": pack the disc's files at the top of the archive, not inside a folder";
        }
        return {};
    }

private:
    std::unordered_set<std::string> Names;
    std::unordered_map<std::string, std::string> ByLowerCase;
    std::string Folder; // "name/" when every member lies in that folder
};

// The member name a problem's item quotes: the text between its first and last quote.
std::string QuotedName(const std::string& item) {
    const std::size_t first = item.find('"');
    const std::size_t last = item.rfind('"');
    return first == std::string::npos || last <= first ? std::string()
                                                       : item.substr(first + 1, last - first - 1);
}

// The lines of OBJ text the reader does not take, by kind, as one clause; empty when every line
// is one it reads. Its letters would be read as commands wherever they stand.
std::string UnsupportedObjLines(std::string_view text) {
    struct TKind {
        std::string Name;
        std::vector<std::size_t> FirstLines; // up to three
        std::size_t Count = 0;
    };
    std::vector<TKind> kinds;
    auto note = [&](std::string name, std::size_t line) {
        auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const TKind& k) { return k.Name == name; });
        if (kind == kinds.end()) {
            kinds.push_back({std::move(name), {}, 0});
            kind = kinds.end() - 1;
        }
        if (kind->FirstLines.size() < 3) {
            kind->FirstLines.push_back(line);
        }
        ++kind->Count;
    };
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string_view command = line.substr(0, line.find_first_of(" \t"));
        if (command == "v" || command == "vt" || command == "g" || command == "usemtl") {
            continue;
        }
        if (command == "f") {
            if (line.find("//") != std::string_view::npos) {
                note("v//n", number);
            } else {
                std::size_t at = 0;
                bool threeParts = false;
                while (at < line.size()) {
                    const std::size_t next = line.find_first_of(" \t", at);
                    const std::string_view corner = line.substr(at, next - at);
                    threeParts = threeParts || std::count(corner.begin(), corner.end(), '/') >= 2;
                    at = next == std::string_view::npos ? line.size() : next + 1;
                }
                if (threeParts) {
                    note("v/t/n", number);
                }
            }
            continue;
        }
        note(std::string(command.substr(0, 16)), number);
    }
    std::string out;
    for (const TKind& kind : kinds) {
        out += out.empty() ? "" : "; ";
        const bool corners = kind.Name == "v/t/n" || kind.Name == "v//n";
        out += Quoted(kind.Name) + (corners ? " corners" : "") + " on line" +
               (kind.Count > 1 ? "s " : " ");
        for (std::size_t i = 0; i < kind.FirstLines.size(); ++i) {
            out += (i > 0 ? ", " : "") + std::to_string(kind.FirstLines[i]);
        }
        if (kind.Count > kind.FirstLines.size()) {
            out += " and " + std::to_string(kind.Count - kind.FirstLines.size()) + " more";
        }
    }
    return out;
}

// Whether a picture holds texels of the colour key, which the texture keys out.
bool HasColourKey(const TPixels& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.Bytes.size(); i += 4) {
        if (IsKeyColour(pixels.Bytes.data() + i)) {
            return true;
        }
    }
    return false;
}

void CheckTracks(const TDisc& disc, TDiscCheck& check, TFindings& findings) {
    const std::vector<TSongInfo>& tracks = disc.Playback.Tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TSongInfo& track = tracks[i];
        TTrackProbe probe;
        if (const std::optional<TTrackKind> kind = KindOf(track.Kind); track.Loaded && kind) {
            probe = ProbeTrack(track.Data.data(), track.Data.size(), kind);
            if (!probe.Decodes) {
                findings.Add("track " + std::to_string(i) + " " + Quoted(track.Id),
                             std::string("the decoder refuses its data as ") +
                                 (*kind == TTrackKind::Module ? "a module" : "a stream"));
            }
        }
        check.Tracks.push_back({track.Id, track.Title, track.Artist, track.Time, track.Kind,
                                track.Loaded, track.DataSize, probe.Decodes, probe.Seconds});
    }
}

void CheckImages(TDisc& disc, TDiscCheck& check, TFindings& findings) {
    const char* const strip = FixedNames.StripPicture;
    auto addImage = [&](const std::string& name) {
        TImageFacts facts;
        facts.Name = name;
        for (const TImageEntry& item : disc.ImagePool.Items) {
            if (item.Name == name) {
                facts.Width = item.Width;
                facts.Height = item.Height;
                break;
            }
        }
        TMemoryStream member;
        if (disc.Resource.Extract(name, member)) {
            facts.Failure = ImageFailure(member);
            facts.Decoded = facts.Failure.empty();
            if (const std::string refusal = ImageRefusal(member); !refusal.empty()) {
                findings.Add("image " + Quoted(name),
                             refusal + "; the program shows a placeholder");
            } else if (!facts.Decoded) {
                findings.Add("image " + Quoted(name), "does not decode (" + facts.Failure +
                                                          "); the program shows a placeholder");
            }
        } else {
            facts.Failure = "missing from the archive";
        }
        if (name == strip && facts.Decoded && (facts.Width != 396 || facts.Height != 66)) {
            findings.Warn("image " + Quoted(name),
                          "is " + std::to_string(facts.Width) + " x " +
                              std::to_string(facts.Height) +
                              " pixels; the picture strip shows 396 x 66 from its top left "
                              "corner");
        }
        check.Images.push_back(facts);
    };
    bool stripListed = false;
    for (const TDiscEntry& image : disc.ListedImages) {
        addImage(image.Id);
        stripListed = stripListed || image.Id == strip;
    }
    if (!stripListed && disc.StripPicture != nullptr) {
        addImage(strip);
    }
}

void CheckMaterials(TDisc& disc, const TArchiveIndex& archive, TDiscCheck& check,
                    TFindings& findings) {
    // The scene holds the loaded materials in list order.
    std::size_t materialIndex = 0;
    for (const TDiscEntry& entry : disc.ListedMaterials) {
        if (!entry.Loaded || materialIndex >= disc.Scene.Materials.size()) {
            continue;
        }
        const TMaterial& material = *disc.Scene.Materials[materialIndex++];
        TMemoryStream stream;
        bool accepted = false;
        TMaterialNotes notes;
        if (disc.Resource.Extract(entry.Id, stream)) {
            TMaterial fresh;
            accepted = fresh.LoadFromStream(stream);
            notes = InspectMaterial(stream.View());
        }
        const std::string item = "material " + Quoted(entry.Id);
        if (!accepted) {
            findings.Add(item, "not a material file" +
                                   (notes.Refusal.empty() ? "" : " (" + notes.Refusal + ")") +
                                   "; it has no name and the defaults");
        }
        for (const std::string& warning : accepted ? notes.Warnings : std::vector<std::string>()) {
            findings.Warn(item, warning); // a refused file's one problem says enough
        }
        for (const auto& [field, file] : {std::pair{"texture", material.TextureFile},
                                          std::pair{"alpha texture", material.AlphaTextureFile}}) {
            if (file.empty() || disc.ImagePool.Find(file) != nullptr) {
                continue;
            }
            const std::string listed =
                std::string(field) + " " + Quoted(file) +
                " is not among the disc's images: the imagelist needs <image id=" + Quoted(file) +
                "/>";
            if (archive.Holds(file)) {
                findings.Add(item, listed + " (the archive holds the file)");
            } else {
                findings.Add(item, listed + ", and the archive does not hold the file" +
                                       archive.NearMiss(file));
            }
        }
        if (accepted && material.Blend && material.BlendSrc == gl::SrcAlpha &&
            !material.TextureFile.empty() && material.AlphaTextureFile.empty()) {
            const TOpenILBitmap* texture = disc.ImagePool.Find(material.TextureFile);
            if (texture != nullptr && !HasColourKey(texture->Pixels)) {
                findings.Warn(item, "blends with GL_SRC_ALPHA, but its texture has neither an "
                                    "alpha texture nor colour-keyed texels, so every texel has "
                                    "alpha 0 and the material draws nothing");
            }
        }
        check.Materials.push_back({entry.Id, accepted, material});
    }
}

void CheckMeshes(TDisc& disc, TDiscCheck& check, TFindings& findings) {
    const TScene& scene = disc.Scene;
    for (const auto& meshPointer : scene.Meshes) {
        TMesh& mesh = *meshPointer;
        // Lines the reader does not take explain whatever else looks wrong with the mesh.
        TMemoryStream member;
        std::string unsupported;
        if (disc.Resource.Extract(mesh.Name, member)) {
            unsupported = UnsupportedObjLines(member.View());
        }
        const bool explained = !unsupported.empty();
        if (explained) {
            findings.Add("mesh " + Quoted(mesh.Name),
                         "lines the reader does not take: " + unsupported +
                             ". Their letters are read as commands wherever they stand, so the "
                             "groups and faces are not what the file says; write only v, vt, g, "
                             "usemtl and f lines with v or v/t corners");
            findings.ExplainedMeshes.insert(mesh.Name);
        }
        const bool fixedShape = &mesh == disc.SphereMesh || &mesh == disc.LogoMesh;
        std::set<const TMaterial*> untexturedWarned;
        mesh.BuildInterleaved();
        CalcGroupBounds(mesh);
        TMeshFacts facts;
        facts.Name = mesh.Name;
        facts.Vertices = mesh.VertexCount;
        facts.TexCoords = mesh.TexCoordCount;
        facts.HasTexCoords = mesh.HasTexCoords;
        for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
            const TWaveFrontObj& group = mesh.Groups[static_cast<std::size_t>(g)];
            TGroupFacts groupFacts;
            groupFacts.Name = group.Name;
            groupFacts.MaterialName = group.MaterialName;
            for (std::size_t m = 0; m < scene.Materials.size(); ++m) {
                if (group.Material == scene.Materials[m].get()) {
                    groupFacts.Material = m;
                }
            }
            const std::string item = "mesh " + Quoted(mesh.Name) + " group " + Quoted(group.Name);
            if (group.Material != nullptr && !group.Material->TextureFile.empty() &&
                !mesh.HasTexCoords && untexturedWarned.insert(group.Material).second) {
                findings.Warn(item, "material " + Quoted(group.Material->Name) +
                                        " has the texture " + Quoted(group.Material->TextureFile) +
                                        ", but the mesh has no texture coordinates (vt lines "
                                        "and v/t corners): the texture shows as one colour");
            }
            if (fixedShape && group.Material != nullptr && !group.Material->ZWrite) {
                findings.Warn(item, "material " + Quoted(group.Material->Name) +
                                        " has zwrite off: the program never draws this group, "
                                        "as only snowflakes are drawn without depth writes");
            }
            if (explained) {
                // The one problem above says why.
            } else if (!group.MaterialName.empty() && group.Material == nullptr) {
                findings.Add(item, "material name " + Quoted(group.MaterialName) +
                                       " binds to no material loaded before the mesh");
            }
            std::int32_t outside = 0;
            for (std::int32_t t = 0; t < group.TriangleCount; ++t) {
                const TTriangleVT& triangle = group.Triangles[static_cast<std::size_t>(t)];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    bad = bad || triangle.V[k] < 0 || triangle.V[k] >= mesh.VertexCount;
                    bad = bad || triangle.T[k] < -1 || triangle.T[k] >= mesh.TexCoordCount;
                }
                outside += bad ? 1 : 0;
                if (check.Geometry) {
                    groupFacts.TriangleIndices.push_back({triangle.V[0], triangle.V[1],
                                                          triangle.V[2], triangle.T[0],
                                                          triangle.T[1], triangle.T[2]});
                }
            }
            if (outside > 0 && !explained) {
                findings.Add(item, std::to_string(outside) +
                                       " triangle(s) with indices outside the vertex or "
                                       "texture coordinate pool");
            }
            groupFacts.Triangles = group.TriangleCount;
            groupFacts.Center = group.Center;
            groupFacts.Radius = group.Radius;
            facts.Groups.push_back(std::move(groupFacts));
        }
        if (check.Geometry) {
            for (std::int32_t v = 0; v < mesh.VertexCount; ++v) {
                facts.Positions.push_back(mesh.Vertices[static_cast<std::size_t>(v)].Position);
            }
            for (std::int32_t t = 0; t < mesh.TexCoordCount; ++t) {
                facts.TexCoordPool.push_back(mesh.TexCoords[static_cast<std::size_t>(t)]);
            }
        }
        check.Meshes.push_back(std::move(facts));
    }
}

// The fixed members start-up looks for.
void CheckFixedMembers(const TDisc& disc, const TArchiveIndex& archive, const TFindings& explained,
                       TFindings& findings) {
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        if (disc.*fixed.Slot != nullptr) {
            continue;
        }
        const bool listed = std::any_of(disc.ListedMeshes.begin(), disc.ListedMeshes.end(),
                                        [&](const TDiscEntry& e) { return e.Id == fixed.Name; });
        if (!listed && archive.Holds(fixed.Name)) {
            findings.Add("mesh " + Quoted(fixed.Name),
                         "in the archive but not listed in the description's meshlist; the "
                         "program needs it listed");
        } else if (!listed) {
            findings.Add("mesh " + Quoted(fixed.Name),
                         "missing from the archive and the meshlist; the program needs it" +
                             archive.NearMiss(fixed.Name));
        }
        // A listed mesh that is missing from the archive has its problem from loading.
    }
    if (disc.StripPicture == nullptr) {
        findings.Add("image " + Quoted(FixedNames.StripPicture),
                     archive.Holds(FixedNames.StripPicture)
                         ? std::string("no picture can be made of it; the picture strip stays "
                                       "empty")
                         : "missing from the archive; the picture strip stays empty" +
                               archive.NearMiss(FixedNames.StripPicture));
    }
    if (disc.SphereMesh != nullptr && !explained.ExplainedMeshes.contains(disc.SphereMesh->Name) &&
        disc.SphereMesh->GroupCount != disc.Playback.TrackCount) {
        findings.Add("mesh " + Quoted(disc.SphereMesh->Name),
                     std::to_string(disc.SphereMesh->GroupCount) + " sphere group(s) for " +
                         std::to_string(disc.Playback.TrackCount) + " track(s)");
    }
}

} // namespace

json FloatValue(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double shortest = 0.0;
    std::from_chars(text, result.ptr, shortest);
    return shortest;
}

TDiscCheck CheckDisc(const std::string& archivePath, bool geometry) {
    TDiscCheck check;
    check.Archive = archivePath;
    check.Geometry = geometry;
    TFindings findings(check);
    // The disc's source is a zip archive or an unpacked folder.
    std::error_code error; // a path that cannot be looked at is not found
    const bool folder = std::filesystem::is_directory(archivePath, error);
    check.ArchiveFound = folder || std::filesystem::is_regular_file(archivePath, error);
    const bool opens = check.ArchiveFound && SourceOpens(archivePath);
    if (!check.ArchiveFound) {
        findings.Add("archive " + Quoted(archivePath), "not found");
    } else if (!opens) {
        findings.Add("archive " + Quoted(archivePath),
                     folder ? "a folder that cannot be read" : "not a readable zip archive");
    }

    TDisc disc;
    disc.Resource.AddSource(archivePath);
    disc.Load();
    // An archive that is missing or not a zip archive has no members: that is its one problem.
    if (opens) {
        check.Problems.insert(check.Problems.end(), disc.Problems.begin(), disc.Problems.end());
    }
    check.Description = disc.Description;
    check.Title = disc.Title;
    check.Greeting = disc.Greeting;
    check.Hint = disc.Hint;

    // Members missing from the archive: a near miss says what the author may have meant.
    const TArchiveIndex archive(disc.Resource);
    for (TProblem& problem : check.Problems) {
        if (problem.What.find("missing from the archive") != std::string::npos) {
            const std::string name = QuotedName(problem.Item);
            if (!name.empty() && !archive.Holds(name)) {
                problem.What += archive.NearMiss(name);
            }
        }
    }

    CheckTracks(disc, check, findings);
    CheckImages(disc, check, findings);
    CheckMaterials(disc, archive, check, findings);
    CheckMeshes(disc, check, findings);
    if (disc.Description == TDescriptionState::Ok) {
        CheckFixedMembers(disc, archive, findings, findings);
    }
    return check;
}

json CheckJson(const TDiscCheck& check) {
    json report;
    report["archive"] = check.Archive;
    report["archive_found"] = check.ArchiveFound;
    report["description"] = DescriptionStateName(check.Description);
    report["title"] = check.Title;
    report["greeting"] = check.Greeting ? json(*check.Greeting) : json(nullptr);
    report["hint"] = check.Hint ? json(*check.Hint) : json(nullptr);
    json tracks = json::array();
    for (const TTrackFacts& track : check.Tracks) {
        tracks.push_back(json{
            {"id", track.Id},
            {"title", track.Title},
            {"artist", track.Artist},
            {"time", track.Time},
            {"kind", track.Kind},
            {"loaded", track.Loaded},
            {"size", track.Size},
            {"decodes", track.Decodes},
            {"seconds", track.Seconds ? json(*track.Seconds) : json(nullptr)},
        });
    }
    report["tracks"] = tracks;
    json images = json::array();
    for (const TImageFacts& image : check.Images) {
        images.push_back(json{{"name", image.Name},
                              {"width", image.Width},
                              {"height", image.Height},
                              {"decoded", image.Decoded},
                              {"reason", image.Decoded ? json(nullptr) : json(image.Failure)}});
    }
    report["images"] = images;
    json materials = json::array();
    for (const TMaterialFacts& material : check.Materials) {
        materials.push_back(MaterialJson(material));
    }
    report["materials"] = materials;
    json meshes = json::array();
    for (const TMeshFacts& mesh : check.Meshes) {
        meshes.push_back(MeshJson(mesh, check.Geometry));
    }
    report["meshes"] = meshes;
    json problems = json::array();
    for (const TProblem& problem : check.Problems) {
        problems.push_back(ProblemLine(problem));
    }
    report["problems"] = problems;
    json warnings = json::array();
    for (const TProblem& warning : check.Warnings) {
        warnings.push_back(ProblemLine(warning));
    }
    report["warnings"] = warnings;
    return report;
}

std::string CheckText(const TDiscCheck& check) {
    std::ostringstream out;
    out << "archive: " << check.Archive << (check.ArchiveFound ? "" : " (not found)") << '\n';
    out << "description: " << DescriptionStateName(check.Description) << '\n';
    out << "title: " << check.Title << '\n';
    out << "greeting: " << (check.Greeting ? Quoted(*check.Greeting) : "(the program's own)")
        << '\n';
    out << "hint: " << (check.Hint ? Quoted(*check.Hint) : "(the program's own)") << '\n';
    out << "tracks: " << check.Tracks.size() << '\n';
    std::size_t index = 0;
    for (const TTrackFacts& track : check.Tracks) {
        out << "  " << index++ << ". " << track.Id << ": " << track.Artist << " - " << track.Title
            << " (" << track.Time << "), kind " << track.Kind;
        if (!track.Loaded) {
            out << ", not loaded";
        } else {
            out << ", " << track.Size << " bytes"
                << (track.Decodes ? ", decodes" : ", does not decode");
            if (track.Seconds) {
                out << ", " << *track.Seconds << " s";
            }
        }
        out << '\n';
    }
    out << "images: " << check.Images.size() << '\n';
    for (const TImageFacts& image : check.Images) {
        out << "  " << image.Name;
        if (image.Decoded) {
            out << ": " << image.Width << " x " << image.Height;
        } else {
            out << ": not decoded (" << image.Failure << ")";
        }
        out << '\n';
    }
    out << "materials: " << check.Materials.size() << '\n';
    for (const TMaterialFacts& material : check.Materials) {
        out << "  " << material.Member << ": name " << Quoted(material.Material.Name)
            << (material.Accepted ? "" : " (file refused)") << '\n';
    }
    out << "meshes: " << check.Meshes.size() << '\n';
    for (const TMeshFacts& mesh : check.Meshes) {
        out << "  " << mesh.Name << ": " << mesh.Vertices << " vertices, " << mesh.TexCoords
            << " texture coordinates, " << mesh.Groups.size() << " group(s)\n";
        for (const TGroupFacts& group : mesh.Groups) {
            out << "    " << Quoted(group.Name) << ": " << group.Triangles
                << " triangles, material " << Quoted(group.MaterialName)
                << (group.Material ? "" : " (unbound)") << '\n';
        }
    }
    if (check.Problems.empty()) {
        out << "no problems found\n";
    } else {
        out << "problems: " << check.Problems.size() << '\n';
        for (const TProblem& problem : check.Problems) {
            out << "  " << ProblemLine(problem) << '\n';
        }
    }
    if (!check.Warnings.empty()) {
        out << "warnings: " << check.Warnings.size() << '\n';
        for (const TProblem& warning : check.Warnings) {
            out << "  " << ProblemLine(warning) << '\n';
        }
    }
    return out.str();
}

int RunCheck(const std::string& archivePath, bool json, bool geometry, std::ostream& out) {
    const TDiscCheck check = CheckDisc(archivePath, geometry);
    if (json) {
        out << CheckJson(check).dump(2, ' ', false,
                                     nlohmann::ordered_json::error_handler_t::replace)
            << '\n';
    } else {
        out << CheckText(check);
    }
    return check.Problems.empty() ? 0 : 1;
}
