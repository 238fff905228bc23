// The disc check behind --check.
#include "DiscCheck.h"

#include "Bitmap.h"
#include "Disc.h"
#include "GLEnums.h"
#include "ImagePool.h"
#include "Material.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "Scene.h"
#include "TrackKind.h"
#include "TrackProbe.h"
#include "ZipArchive.h"

#include <charconv>
#include <filesystem>
#include <sstream>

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

// The problems of the checker's own, collected in the order they are found.
class TFindings {
public:
    explicit TFindings(std::vector<TProblem>& problems) : Problems(problems) {}
    void Add(std::string item, std::string what) {
        Problems.push_back({std::move(item), std::move(what)});
    }

private:
    std::vector<TProblem>& Problems;
};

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
            facts.Decoded = ImageDecodes(member);
            if (const std::string refusal = ImageRefusal(member); !refusal.empty()) {
                findings.Add("image " + Quoted(name),
                             refusal + "; the program shows a placeholder");
            } else if (!facts.Decoded) {
                findings.Add("image " + Quoted(name),
                             "does not decode; the program shows a placeholder");
            }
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

void CheckMaterials(TDisc& disc, TDiscCheck& check, TFindings& findings) {
    // The scene holds the loaded materials in list order.
    std::size_t materialIndex = 0;
    for (const TDiscEntry& entry : disc.ListedMaterials) {
        if (!entry.Loaded || materialIndex >= disc.Scene.Materials.size()) {
            continue;
        }
        const TMaterial& material = *disc.Scene.Materials[materialIndex++];
        TMemoryStream stream;
        bool accepted = false;
        if (disc.Resource.Extract(entry.Id, stream)) {
            TMaterial fresh;
            accepted = fresh.LoadFromStream(stream);
        }
        const std::string item = "material " + Quoted(entry.Id);
        if (!accepted) {
            findings.Add(item, "not a material file; it has no name and the defaults");
        }
        for (const auto& [field, file] : {std::pair{"texture", material.TextureFile},
                                          std::pair{"alpha texture", material.AlphaTextureFile}}) {
            if (!file.empty() && disc.ImagePool.Find(file) == nullptr) {
                findings.Add(item,
                             std::string(field) + " " + Quoted(file) + " is not in the image pool");
            }
        }
        check.Materials.push_back({entry.Id, accepted, material});
    }
}

void CheckMeshes(TDisc& disc, TDiscCheck& check, TFindings& findings) {
    const TScene& scene = disc.Scene;
    for (const auto& meshPointer : scene.Meshes) {
        TMesh& mesh = *meshPointer;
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
            if (!group.MaterialName.empty() && group.Material == nullptr) {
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
            if (outside > 0) {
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
void CheckFixedMembers(const TDisc& disc, TFindings& findings) {
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        if (disc.*fixed.Slot == nullptr) {
            findings.Add("mesh " + Quoted(fixed.Name), "missing; the program needs it");
        }
    }
    if (disc.StripPicture == nullptr) {
        findings.Add("image " + Quoted(FixedNames.StripPicture),
                     "missing or not decodable; the picture strip stays empty");
    }
    if (disc.SphereMesh != nullptr && disc.SphereMesh->GroupCount != disc.Playback.TrackCount) {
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
    TFindings findings(check.Problems);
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

    CheckTracks(disc, check, findings);
    CheckImages(disc, check, findings);
    CheckMaterials(disc, check, findings);
    CheckMeshes(disc, check, findings);
    if (disc.Description == TDescriptionState::Ok) {
        CheckFixedMembers(disc, findings);
    }
    return check;
}

json CheckJson(const TDiscCheck& check) {
    json report;
    report["archive"] = check.Archive;
    report["archive_found"] = check.ArchiveFound;
    report["description"] = DescriptionStateName(check.Description);
    report["title"] = check.Title;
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
                              {"decoded", image.Decoded}});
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
    return report;
}

std::string CheckText(const TDiscCheck& check) {
    std::ostringstream out;
    out << "archive: " << check.Archive << (check.ArchiveFound ? "" : " (not found)") << '\n';
    out << "description: " << DescriptionStateName(check.Description) << '\n';
    out << "title: " << check.Title << '\n';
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
            out << ": not decoded";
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
