// The disc check behind --check.
#include "DiscCheck.h"

#include "Bitmap.h"
#include "Disc.h"
#include "ImagePool.h"
#include "Material.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "Playback.h"
#include "Scene.h"
#include "TrackProbe.h"
#include "ZipArchive.h"

#include <GL/gl.h>

#include <charconv>
#include <filesystem>
#include <sstream>

using json = nlohmann::ordered_json;

namespace {

const char* const FixedMeshes[] = {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"};
const char* const StripPicture = "bottom.bmp";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string GLEnumName(GLenum value) {
    switch (value) {
    case GL_NEVER:
        return "GL_NEVER";
    case GL_LESS:
        return "GL_LESS";
    case GL_EQUAL:
        return "GL_EQUAL";
    case GL_LEQUAL:
        return "GL_LEQUAL";
    case GL_GREATER:
        return "GL_GREATER";
    case GL_NOTEQUAL:
        return "GL_NOTEQUAL";
    case GL_GEQUAL:
        return "GL_GEQUAL";
    case GL_ALWAYS:
        return "GL_ALWAYS";
    case GL_ZERO:
        return "GL_ZERO";
    case GL_ONE:
        return "GL_ONE";
    case GL_SRC_COLOR:
        return "GL_SRC_COLOR";
    case GL_ONE_MINUS_SRC_COLOR:
        return "GL_ONE_MINUS_SRC_COLOR";
    case GL_SRC_ALPHA:
        return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA:
        return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA:
        return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA:
        return "GL_ONE_MINUS_DST_ALPHA";
    case GL_DST_COLOR:
        return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR:
        return "GL_ONE_MINUS_DST_COLOR";
    case GL_SRC_ALPHA_SATURATE:
        return "GL_SRC_ALPHA_SATURATE";
    case GL_POINT:
        return "GL_POINT";
    case GL_LINE:
        return "GL_LINE";
    case GL_FILL:
        return "GL_FILL";
    case GL_FLAT:
        return "GL_FLAT";
    case GL_SMOOTH:
        return "GL_SMOOTH";
    default:
        return std::to_string(value);
    }
}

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

json MaterialReport(const std::string& member, const TMaterial& material, bool accepted) {
    return json{
        {"member", member},
        {"accepted", accepted},
        {"name", material.Name},
        {"ambient", Color4(material.Ambient)},
        {"diffuse", Color4(material.Diffuse)},
        {"specular", Color4(material.Specular)},
        {"emission", Color4(material.Emission)},
        {"shininess", FloatValue(material.Shininess)},
        {"color", Color4(material.Color)},
        {"alpha_test", material.AlphaTest},
        {"alpha_func", GLEnumName(material.AlphaFunc)},
        {"alpha_ref", FloatValue(material.AlphaRef)},
        {"blend", material.Blend},
        {"blend_src", GLEnumName(material.BlendSrc)},
        {"blend_dst", GLEnumName(material.BlendDst)},
        {"polygon_mode_front", GLEnumName(material.PolygonModeFront)},
        {"polygon_mode_back", GLEnumName(material.PolygonModeBack)},
        {"shade_model", GLEnumName(material.ShadeModel)},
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

} // namespace

json FloatValue(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double shortest = 0.0;
    std::from_chars(text, result.ptr, shortest);
    return shortest;
}

json CheckDisc(const std::string& archivePath, bool geometry) {
    json report;
    std::vector<std::string> problems;
    report["archive"] = archivePath;
    const bool found = std::filesystem::is_regular_file(archivePath);
    report["archive_found"] = found;
    const bool opens = found && ArchiveOpens(archivePath);
    if (!found) {
        problems.push_back("archive " + Quoted(archivePath) + ": not found");
    } else if (!opens) {
        problems.push_back("archive " + Quoted(archivePath) + ": not a readable zip archive");
    }

    TResource resource;
    resource.AddSource(archivePath);
    TPlayback playback;
    TImagePool pool;
    TScene scene;
    scene.ImagePool = &pool;
    TDiscTarget target{resource, playback, pool, scene, nullptr, nullptr};
    const TDiscReport disc = LoadDisc(target);
    // An archive that is missing or not a zip archive has no members: that is its one problem.
    if (opens) {
        problems.insert(problems.end(), disc.Problems.begin(), disc.Problems.end());
    }
    switch (disc.Description) {
    case TDescriptionState::Ok:
        report["description"] = "ok";
        break;
    case TDescriptionState::Missing:
        report["description"] = "missing";
        break;
    case TDescriptionState::Invalid:
        report["description"] = "invalid";
        break;
    }
    report["title"] = disc.Title;

    // Tracks.
    json tracks = json::array();
    for (std::size_t i = 0; i < playback.Tracks.size(); ++i) {
        const TSongInfo& track = playback.Tracks[i];
        TTrackProbe probe;
        if (track.Loaded && (track.Kind == 0 || track.Kind == 1)) {
            probe = ProbeTrack(track.Data.data(), track.Data.size(), track.Kind);
            if (!probe.Decodes) {
                problems.push_back("track " + std::to_string(i) + " " + Quoted(track.Id) +
                                   ": the decoder refuses its data as " +
                                   (track.Kind == 0 ? "a module" : "a stream"));
            }
        }
        tracks.push_back(json{
            {"id", track.Id},
            {"title", track.Title},
            {"artist", track.Artist},
            {"time", track.Time},
            {"kind", track.Kind},
            {"loaded", track.Loaded},
            {"size", track.DataSize},
            {"decodes", probe.Decodes},
            {"seconds", probe.Seconds ? json(*probe.Seconds) : json(nullptr)},
        });
    }
    report["tracks"] = tracks;

    // The picture strip, loaded as start-up loads it.
    pool.Load(StripPicture, resource);

    // Images: the listed ones in order, then the strip picture.
    json images = json::array();
    auto addImage = [&](const std::string& name) {
        json entry{{"name", name}, {"width", 0}, {"height", 0}, {"decoded", false}};
        for (const auto& item : pool.Items) {
            if (item.Name == name) {
                entry["width"] = item.Width;
                entry["height"] = item.Height;
                break;
            }
        }
        TMemoryStream member;
        if (resource.Extract(name, member)) {
            entry["decoded"] = ImageDecodes(member);
            if (const std::string refusal = ImageRefusal(member); !refusal.empty()) {
                problems.push_back("image " + Quoted(name) + ": " + refusal +
                                   "; the program shows a placeholder");
            } else if (!entry["decoded"].get<bool>()) {
                problems.push_back("image " + Quoted(name) +
                                   ": does not decode; the program shows a placeholder");
            }
        }
        images.push_back(entry);
    };
    bool stripListed = false;
    for (const TDiscEntry& image : disc.Images) {
        addImage(image.Id);
        stripListed = stripListed || image.Id == StripPicture;
    }
    if (!stripListed && pool.Find(StripPicture) != nullptr) {
        addImage(StripPicture);
    }
    report["images"] = images;

    // Materials: the scene's, in load order, with whether their file was accepted.
    json materials = json::array();
    std::size_t materialIndex = 0;
    for (const TDiscEntry& entry : disc.Materials) {
        if (!entry.Loaded || materialIndex >= scene.Materials.size()) {
            continue;
        }
        const TMaterial& material = *scene.Materials[materialIndex++];
        TMemoryStream stream;
        bool accepted = false;
        if (resource.Extract(entry.Id, stream)) {
            TMaterial fresh;
            accepted = fresh.LoadFromStream(stream);
        }
        if (!accepted) {
            problems.push_back("material " + Quoted(entry.Id) +
                               ": not a material file; it has no name and the defaults");
        }
        for (const auto& [field, file] : {std::pair{"texture", material.TextureFile},
                                          std::pair{"alpha texture", material.AlphaTextureFile}}) {
            if (!file.empty() && pool.Find(file) == nullptr) {
                problems.push_back("material " + Quoted(entry.Id) + ": " + field + " " +
                                   Quoted(file) + " is not in the image pool");
            }
        }
        materials.push_back(MaterialReport(entry.Id, material, accepted));
    }
    report["materials"] = materials;

    // Meshes, with the group bounds start-up computes for the spheres.
    json meshes = json::array();
    for (const auto& meshPointer : scene.Meshes) {
        TMesh& mesh = *meshPointer;
        mesh.BuildInterleaved();
        CalcGroupBounds(mesh);
        json groups = json::array();
        for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
            const TWaveFrontObj& group = mesh.Groups[static_cast<std::size_t>(g)];
            json material = nullptr;
            for (std::size_t m = 0; m < scene.Materials.size(); ++m) {
                if (group.Material == scene.Materials[m].get()) {
                    material = m;
                }
            }
            const std::string where = "mesh " + Quoted(mesh.Name) + " group " + Quoted(group.Name);
            if (!group.MaterialName.empty() && group.Material == nullptr) {
                problems.push_back(where + ": material name " + Quoted(group.MaterialName) +
                                   " binds to no material loaded before the mesh");
            }
            std::int32_t outside = 0;
            json indices = json::array();
            for (std::int32_t t = 0; t < group.TriangleCount; ++t) {
                const TTriangleVT& triangle = group.Triangles[static_cast<std::size_t>(t)];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    bad = bad || triangle.V[k] < 0 || triangle.V[k] >= mesh.VertexCount;
                    bad = bad || triangle.T[k] < -1 || triangle.T[k] >= mesh.TexCoordCount;
                }
                outside += bad ? 1 : 0;
                if (geometry) {
                    indices.push_back(json::array({triangle.V[0], triangle.V[1], triangle.V[2],
                                                   triangle.T[0], triangle.T[1], triangle.T[2]}));
                }
            }
            if (outside > 0) {
                problems.push_back(where + ": " + std::to_string(outside) +
                                   " triangle(s) with indices outside the vertex or "
                                   "texture coordinate pool");
            }
            json entry{
                {"name", group.Name},
                {"material_name", group.MaterialName},
                {"material", material},
                {"triangles", group.TriangleCount},
                {"center", Vector3(group.Center)},
                {"radius", group.Radius},
            };
            if (geometry) {
                entry["triangle_indices"] = indices;
            }
            groups.push_back(entry);
        }
        json entry{
            {"name", mesh.Name},
            {"vertices", mesh.VertexCount},
            {"texcoords", mesh.TexCoordCount},
            {"has_texcoords", mesh.HasTexCoords},
            {"groups", groups},
        };
        if (geometry) {
            json positions = json::array();
            for (std::int32_t v = 0; v < mesh.VertexCount; ++v) {
                positions.push_back(Vector3(mesh.Vertices[static_cast<std::size_t>(v)].Position));
            }
            json texCoords = json::array();
            for (std::int32_t t = 0; t < mesh.TexCoordCount; ++t) {
                const TVector2f& uv = mesh.TexCoords[static_cast<std::size_t>(t)];
                texCoords.push_back(json::array({FloatValue(uv.u), FloatValue(uv.v)}));
            }
            entry["positions"] = positions;
            entry["tex_coords"] = texCoords;
        }
        meshes.push_back(entry);
    }
    report["meshes"] = meshes;

    // The fixed content start-up looks for.
    if (disc.Description == TDescriptionState::Ok) {
        for (const char* name : FixedMeshes) {
            if (scene.FindMesh(name) == nullptr) {
                problems.push_back("mesh " + Quoted(name) + ": missing; the program needs it");
            }
        }
        if (pool.Find(StripPicture) == nullptr) {
            problems.push_back("image " + Quoted(StripPicture) +
                               ": missing or not decodable; the picture strip stays empty");
        }
        if (const TMesh* spheres = scene.FindMesh("kugeln.obj");
            spheres != nullptr && spheres->GroupCount != playback.TrackCount) {
            problems.push_back("mesh \"kugeln.obj\": " + std::to_string(spheres->GroupCount) +
                               " sphere group(s) for " + std::to_string(playback.TrackCount) +
                               " track(s)");
        }
    }
    report["problems"] = problems;
    return report;
}

std::string FormatCheckReport(const json& report) {
    std::ostringstream out;
    out << "archive: " << report["archive"].get<std::string>()
        << (report["archive_found"].get<bool>() ? "" : " (not found)") << '\n';
    out << "description: " << report["description"].get<std::string>() << '\n';
    out << "title: " << report["title"].get<std::string>() << '\n';
    out << "tracks: " << report["tracks"].size() << '\n';
    std::size_t index = 0;
    for (const auto& track : report["tracks"]) {
        out << "  " << index++ << ". " << track["id"].get<std::string>() << ": "
            << track["artist"].get<std::string>() << " - " << track["title"].get<std::string>()
            << " (" << track["time"].get<std::string>() << "), kind " << track["kind"].get<int>();
        if (!track["loaded"].get<bool>()) {
            out << ", not loaded";
        } else {
            out << ", " << track["size"].get<std::int64_t>() << " bytes"
                << (track["decodes"].get<bool>() ? ", decodes" : ", does not decode");
            if (!track["seconds"].is_null()) {
                out << ", " << track["seconds"].get<double>() << " s";
            }
        }
        out << '\n';
    }
    out << "images: " << report["images"].size() << '\n';
    for (const auto& image : report["images"]) {
        out << "  " << image["name"].get<std::string>();
        if (image["decoded"].get<bool>()) {
            out << ": " << image["width"].get<int>() << " x " << image["height"].get<int>();
        } else {
            out << ": not decoded";
        }
        out << '\n';
    }
    out << "materials: " << report["materials"].size() << '\n';
    for (const auto& material : report["materials"]) {
        out << "  " << material["member"].get<std::string>() << ": name "
            << Quoted(material["name"].get<std::string>())
            << (material["accepted"].get<bool>() ? "" : " (file refused)") << '\n';
    }
    out << "meshes: " << report["meshes"].size() << '\n';
    for (const auto& mesh : report["meshes"]) {
        out << "  " << mesh["name"].get<std::string>() << ": " << mesh["vertices"].get<int>()
            << " vertices, " << mesh["texcoords"].get<int>() << " texture coordinates, "
            << mesh["groups"].size() << " group(s)\n";
        for (const auto& group : mesh["groups"]) {
            out << "    " << Quoted(group["name"].get<std::string>()) << ": "
                << group["triangles"].get<int>() << " triangles, material "
                << Quoted(group["material_name"].get<std::string>())
                << (group["material"].is_null() ? " (unbound)" : "") << '\n';
        }
    }
    const auto& problems = report["problems"];
    if (problems.empty()) {
        out << "no problems found\n";
    } else {
        out << "problems: " << problems.size() << '\n';
        for (const auto& problem : problems) {
            out << "  " << problem.get<std::string>() << '\n';
        }
    }
    return out.str();
}

int RunCheck(const std::string& archivePath, bool json, bool geometry, std::ostream& out) {
    const nlohmann::ordered_json report = CheckDisc(archivePath, geometry);
    if (json) {
        out << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else {
        out << FormatCheckReport(report);
    }
    return report["problems"].empty() ? 0 : 1;
}
