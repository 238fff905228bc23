// The disc check behind --check.
#include "DiscCheck.h"

#include "Bitmap.h"
#include "Disc.h"
#include "DiscProblems.h"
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
#include <sstream>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// The shortest decimal text that reads back to the same 32-bit float, as a JSON number.
json FloatValue(float value) {
    // Widening the float straight to double would expose digits it never carried: 0.1f would print
    // as 0.10000000149011612. Going through to_chars gives the text 0.1, and from_chars reads that
    // as the double that dump prints as 0.1 again. A value that is not finite stays so on the way
    // through, and the JSON library writes it as null.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double shortest = 0.0;
    std::from_chars(text, result.ptr, shortest);
    return shortest;
}

// The components keep their stored order, and each goes through FloatValue so that colours print
// like the scalar fields.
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

// The braces make a JSON object because every element is a pair that starts with a string; one
// element of another shape would turn the whole result into an array. ordered_json keeps the keys
// as they are written here, so moving a line changes the printed report.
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

// The geometry flag adds keys rather than filling them: without it triangle_indices, positions and
// tex_coords are absent, not empty arrays. CheckJson passes check.Geometry, the same flag that
// makes AddMeshFacts collect the pools, so keys and data go together.
json MeshJson(const TMeshFacts& mesh, bool geometry) {
    json groups = json::array();
    for (const TGroupFacts& group : mesh.Groups) {
        // An unbound group keeps the material_name it asked for beside a null material, so a
        // script can tell which name found no match. The radius is a double already and needs no
        // FloatValue.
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
                // The first three numbers index the mesh's positions, the last three its
                // tex_coords. Both pools belong to the mesh, so groups of one mesh share them.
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

// There is no default label, so a compiler that warns about unhandled enumerators can point here
// when a state is added. The return after the switch covers a value outside the enumeration.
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

// What the disc's tracks are and how long they play, from the probes the judgement made (a
// stream is decoded whole to count it).
void AddTrackFacts(const TDisc& disc, const std::vector<TTrackProbe>& probes, TDiscCheck& check) {
    const std::vector<TSongInfo>& tracks = disc.Playback.Tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TSongInfo& track = tracks[i];
        // Probes pair with tracks by position. A track past the end of the probes takes a default
        // one, so the report still has a row for it: with three tracks and two probes, the third
        // gets the default Decodes and Seconds.
        const TTrackProbe probe = i < probes.size() ? probes[i] : TTrackProbe();
        // The values fill TTrackFacts by position and must follow its declaration order. The first
        // four are all text, so swapping two of them would still compile and print under the wrong
        // keys.
        check.Tracks.push_back({track.Id, track.Title, track.Artist, track.Time, track.Kind,
                                track.Loaded, track.DataSize, probe.Decodes, probe.Seconds});
    }
}

// The listed images in order, then the picture strip when it loaded without being listed.
void AddImageFacts(TDisc& disc, TDiscCheck& check) {
    const char* const strip = FixedNames.StripPicture;
    // Appends one row, taken from two places: the size comes from the image pool, the verdict from
    // the member's own bytes. The two are independent, so a member can decode and still show 0 x 0
    // when the pool has no item of that name.
    auto addImage = [&](const std::string& name) {
        TImageFacts facts;
        facts.Name = name;
        // The first item with the name wins; without a match the size stays at zero.
        for (const TImageEntry& item : disc.ImagePool.Items) {
            if (item.Name == name) {
                facts.Width = item.Width;
                facts.Height = item.Height;
                break;
            }
        }
        // The pool may hold a placeholder, whose size says nothing about the file, so the member
        // is extracted again and judged by itself. An empty answer from ImageFailure means that it
        // decodes.
        TMemoryStream member;
        if (disc.Resource.Extract(name, member)) {
            facts.Failure = ImageFailure(member);
            facts.Decoded = facts.Failure.empty();
        } else {
            // Reads check.Folder, so CheckDisc has to set it before it calls this function.
            facts.Failure = check.Folder ? "missing from the folder" : "missing from the archive";
        }
        check.Images.push_back(facts);
    };
    bool stripListed = false;
    for (const TDiscEntry& image : disc.ListedImages) {
        addImage(image.Id);
        // The flag stays set once the strip has been met, because a listed strip already has its
        // row and must not get a second one below.
        stripListed = stripListed || image.Id == strip;
    }
    if (!stripListed && disc.StripPicture != nullptr) {
        addImage(strip);
    }
}

void AddMaterialFacts(const TDisc& disc, TDiscCheck& check) {
    // Entries without a material get no row, so this list can be shorter than the disc's own. A
    // refused file does get one when its entry carries a material, and Accepted tells the two
    // cases apart.
    for (const TDiscEntry& entry : disc.ListedMaterials) {
        if (entry.Material != nullptr) {
            // The settings are copied out, since the disc is local to CheckDisc and the report
            // outlives it.
            check.Materials.push_back({entry.Id, entry.Material->Accepted, *entry.Material});
        }
    }
}

// The meshes with the bounds start-up computes for the spheres, and with geometry their pools
// and triangles.
void AddMeshFacts(TDisc& disc, TDiscCheck& check) {
    // The const covers the scene's list, not the meshes its pointers lead to: the two calls below
    // do change them, which is why the disc comes in as a non-const reference.
    const TScene& scene = disc.Scene;
    for (const auto& meshPointer : scene.Meshes) {
        TMesh& mesh = *meshPointer;
        mesh.BuildInterleaved();
        // Must run before the group loop, which copies Center and Radius out of the groups.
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
            // A group refers to its material by pointer, which would mean nothing in a report, so
            // the pointer is turned into a position in scene.Materials. If none matches, the
            // optional stays empty: null in the JSON and "(unbound)" in the text.
            for (std::size_t m = 0; m < scene.Materials.size(); ++m) {
                if (group.Material == scene.Materials[m].get()) {
                    groupFacts.Material = m;
                }
            }
            if (check.Geometry) {
                for (std::int32_t t = 0; t < group.TriangleCount; ++t) {
                    const TTriangleVT& triangle = group.Triangles[static_cast<std::size_t>(t)];
                    // Corner positions first, then texture coordinates, in the order that MeshJson
                    // prints.
                    groupFacts.TriangleIndices.push_back({triangle.V[0], triangle.V[1],
                                                          triangle.V[2], triangle.T[0],
                                                          triangle.T[1], triangle.T[2]});
                }
            }
            groupFacts.Triangles = group.TriangleCount;
            groupFacts.Center = group.Center;
            groupFacts.Radius = group.Radius;
            facts.Groups.push_back(std::move(groupFacts));
        }
        // The pools are copied whole and in order, because the triangle indices collected above
        // count from their starts. Leaving out an entry would shift those after it.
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

} // namespace

std::string FloatText(float value) {
    return FloatValue(value).dump();
}

// Loads the disc, judges it, then copies the facts into a report that stands on its own. The order
// matters: Folder and Geometry are read by the Add functions, and the track facts need the probes
// that the judgement returns.
TDiscCheck CheckDisc(const std::string& archivePath, bool geometry) {
    TDiscCheck check;
    check.Archive = archivePath;
    check.Geometry = geometry;
    TDisc disc;
    // The source has to be registered before Load, which reads the disc's members through
    // Resource.
    disc.Resource.AddSource(archivePath);
    disc.Load();
    std::error_code error;
    // This overload reports failure through error instead of throwing. A path that does not exist
    // simply gives false, and whether the source was found is settled separately below.
    check.Folder = std::filesystem::is_directory(archivePath, error);
    TDiscProblems found = DiscProblems(disc, archivePath, TTrackJudgement::Decode);
    // Has to look at the problems before they are moved into the report; afterwards the emptied
    // list could make a missing archive count as found.
    check.ArchiveFound =
        std::none_of(found.Problems.begin(), found.Problems.end(), [](const TProblem& problem) {
            return problem.Kind == TProblemKind::SourceNotFound;
        });
    check.Problems = std::move(found.Problems);
    check.Warnings = std::move(found.Warnings);
    check.Description = disc.Description;
    check.Title = disc.Title;
    check.Greeting = disc.Greeting;
    check.Hint = disc.Hint;
    check.Help = disc.Help;
    // Only the problem and warning lists have been moved out of found, so its probes are still
    // there to use.
    AddTrackFacts(disc, found.Probes, check);
    AddImageFacts(disc, check);
    AddMaterialFacts(disc, check);
    AddMeshFacts(disc, check);
    return check;
}

// Builds the whole report in memory and returns it without a final newline, which RunCheck adds.
// The lists stay in the report as empty arrays when the disc has nothing to put in them.
std::string CheckJson(const TDiscCheck& check) {
    json report;
    report["archive"] = check.Archive;
    report["archive_found"] = check.ArchiveFound;
    report["description"] = DescriptionStateName(check.Description);
    report["title"] = check.Title;
    // Null means that the disc gives no text of its own, which differs from an empty string that
    // it does give. Both branches are wrapped in json because the conditional needs one common
    // type.
    report["greeting"] = check.Greeting ? json(*check.Greeting) : json(nullptr);
    report["hint"] = check.Hint ? json(*check.Hint) : json(nullptr);
    report["help"] = check.Help ? json(*check.Help) : json(nullptr);
    json tracks = json::array();
    std::size_t number = 0;
    for (const TTrackFacts& track : check.Tracks) {
        // Numbers start at 1, as in the text report: the counter is raised before it is stored.
        // Seconds is null when the playing time is unknown, so a script does not mistake that for
        // a length of zero.
        tracks.push_back(json{
            {"number", ++number},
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
        // The reason is null for a decoded image, so the key is there in both cases.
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
        // Both writers use ProblemLine, so a problem reads the same in JSON and in text.
        problems.push_back(ProblemLine(problem));
    }
    report["problems"] = problems;
    json warnings = json::array();
    for (const TProblem& warning : check.Warnings) {
        warnings.push_back(ProblemLine(warning));
    }
    report["warnings"] = warnings;
    // Names and texts come from the disc and may not be valid UTF-8. With the default handler dump
    // would throw on such bytes; replace writes U+FFFD in their place. The false leaves other
    // characters as UTF-8 instead of escaping them.
    return report.dump(2, ' ', false, json::error_handler_t::replace);
}

// Prints the same facts as CheckJson but less of them: the material settings, the group bounds and
// the geometry appear only in the JSON.
std::string CheckText(const TDiscCheck& check) {
    std::ostringstream out;
    out << "archive: " << check.Archive << (check.ArchiveFound ? "" : " (not found)") << '\n';
    out << "description: " << DescriptionStateName(check.Description) << '\n';
    out << "title: " << check.Title << '\n';
    out << "greeting: " << (check.Greeting ? Quoted(*check.Greeting) : "(the program's own)")
        << '\n';
    out << "hint: " << (check.Hint ? Quoted(*check.Hint) : "(the program's own)") << '\n';
    if (check.Help) {
        out << "help:\n";
        // Splitting into lines lets each one carry the margin. A blank line inside the text keeps
        // its own margin, while a newline at the very end adds no further line.
        std::istringstream lines(*check.Help);
        for (std::string line; std::getline(lines, line);) {
            out << "  | " << line << '\n';
        }
    } else {
        out << "help: (the program's own, under the disc's title)\n";
    }
    out << "tracks: " << check.Tracks.size() << '\n';
    std::size_t number = 0;
    for (const TTrackFacts& track : check.Tracks) {
        out << "  " << ++number << ". " << track.Id << ": " << TrackName(track.Artist, track.Title)
            << " (" << track.Time << "), kind " << track.Kind;
        // Size and decoding mean something only for a track whose data was read, so an unloaded
        // one stops here.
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
            // The name printed is the one the group asks for, so an unbound group shows what it
            // was looking for.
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
    // Stands apart from the problems, so "no problems found" can be followed by a list of
    // warnings.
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
    // The parameter hides the json type alias inside this function, so JSON values cannot be built
    // here under that name. CheckText ends its own last line, hence the newline in one branch
    // only.
    if (json) {
        out << CheckJson(check) << '\n';
    } else {
        out << CheckText(check);
    }
    return check.Problems.empty() ? 0 : 1;
}
