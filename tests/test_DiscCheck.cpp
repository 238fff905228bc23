// The disc check: the report's facts and problems on complete and broken discs, its text and
// JSON writers, the same report for a folder as for its archive, and the program's command line
// around it (exit statuses, usage).
#include "DiscCheck.h"
#include "DiscFixture.h"
#include "ModWriter.h"
#include "ProgramRun.h"

#include "Resource.h"
#include "SoundWriter.h"

#include <nlohmann/json.hpp>

#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

using discfixture::CompleteDisc;
using discfixture::Description;
using testsupport::ZipMember;
using json = nlohmann::json;

namespace {

// Created at the first call and shared by the tests of this process until it exits. Since the
// files land in one place, two tests must not use the same name unless the second means to
// overwrite the first.
testsupport::TempDir& Folder() {
    static testsupport::TempDir dir;
    return dir;
}

// Returns the path even if writing failed. The failed EXPECT is then recorded, and the check that
// follows sees whatever is at that path.
std::string Archive(const std::string& name, const std::vector<ZipMember>& members) {
    const auto path = Folder() / name;
    EXPECT_TRUE(testsupport::WriteZip(path, members));
    return path.string();
}

// Overwrites the first member of that name, or appends a new one when there is none. A mistyped
// name therefore adds a member instead of failing, unlike Amend.
void Replace(std::vector<ZipMember>& members, const std::string& name, const std::string& bytes) {
    for (auto& member : members) {
        if (member.Name == name) {
            member.Bytes = bytes;
            return;
        }
    }
    members.push_back({name, bytes});
}

// Replaces the first occurrence of from in the member's bytes.
void Amend(std::vector<ZipMember>& members, const std::string& name, const std::string& from,
           const std::string& to) {
    // Members of another name count as not holding the text, so the search moves on until both
    // name and text match.
    for (auto& member : members) {
        const std::size_t at = member.Name == name ? member.Bytes.find(from) : std::string::npos;
        if (at != std::string::npos) {
            member.Bytes.replace(at, from.size(), to);
            return;
        }
    }
    // Without this a case whose text no longer occurs in the fixture would go on with an undamaged
    // disc, and its later failure would not say why.
    ADD_FAILURE() << from << " is not in " << name;
}

// Takes out every member of that name and does nothing when there is none.
void Remove(std::vector<ZipMember>& members, const std::string& name) {
    std::erase_if(members, [&](const ZipMember& m) { return m.Name == name; });
}

// Joins the lines in the report's order, one newline after each, so an empty list gives an empty
// string. It serves for problems and warnings alike.
std::string Joined(const std::vector<TProblem>& problems) {
    std::string text;
    for (const TProblem& problem : problems) {
        text += ProblemLine(problem) + "\n";
    }
    return text;
}

// The check run in this process as the command line runs it: what it prints and its status.
struct Printed {
    // Starts at a value that is neither of the statuses the tests expect from a check, 0 for no
    // problems and 1 for problems.
    int Status = -1;
    std::string Out;
};

// Calls RunCheck with a string stream in place of the standard output, so no process has to be
// started. ProgramPrintsTheReportAndExitsByIt compares the real program with this.
Printed Check(const std::string& path, bool asJson, bool geometry = false) {
    std::ostringstream out;
    Printed printed;
    printed.Status = RunCheck(path, asJson, geometry, out);
    printed.Out = out.str();
    return printed;
}

} // namespace

// The undamaged fixture, read field by field. Most other tests here start from the same members
// and break something, so a failure here usually explains theirs.
TEST(DiscCheck, CompleteDiscPassesWithTheFullReport) {
    const std::string path = Archive("complete.zip", CompleteDisc());
    const Printed run = Check(path, true);
    EXPECT_EQ(run.Status, 0) << run.Out;
    const json report = json::parse(run.Out);

    // nlohmann::json sorts its keys, so the text is parsed a second time with the ordered variant,
    // which keeps them as printed. That makes the order of the top-level keys part of the test.
    const auto ordered = nlohmann::ordered_json::parse(run.Out);
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"archive", "archive_found", "description", "title",
                                              "greeting", "hint", "help", "tracks", "images",
                                              "materials", "meshes", "problems", "warnings"}));
    EXPECT_EQ(report["archive"], path);
    EXPECT_EQ(report["archive_found"], true);
    EXPECT_EQ(report["description"], "ok");
    EXPECT_EQ(report["title"], "Test Disc");
    EXPECT_TRUE(report["problems"].empty()) << report["problems"].dump();
    EXPECT_TRUE(report["warnings"].empty()) << report["warnings"].dump();
    // A text the disc does not give is present as null, not left out and not an empty string.
    EXPECT_EQ(report["greeting"], nullptr);
    EXPECT_EQ(report["hint"], nullptr);
    EXPECT_EQ(report["help"], nullptr);

    ASSERT_EQ(report["tracks"].size(), 2u);
    const json& track = report["tracks"][1];
    EXPECT_EQ(track["id"], "two.wav");
    EXPECT_EQ(track["title"], "Second Wind");
    EXPECT_EQ(track["artist"], "Someone Else");
    EXPECT_EQ(track["time"], "0:02");
    EXPECT_EQ(track["kind"], 1);
    EXPECT_EQ(track["loaded"], true);
    // The expected size comes from building the same sound again, so it follows the fixture if the
    // WAV layout changes.
    EXPECT_EQ(track["size"], discfixture::WavBytes(2.0).size());
    EXPECT_EQ(track["decodes"], true);
    EXPECT_NEAR(track["seconds"].get<double>(), 2.0, 0.01);

    ASSERT_EQ(report["images"].size(), 2u);
    // The entry is compared as a whole, so an extra or a missing key fails too. A decoded image
    // has null as its reason.
    EXPECT_EQ(report["images"][1], json({{"name", "bottom.bmp"},
                                         {"width", 396},
                                         {"height", 66},
                                         {"decoded", true},
                                         {"reason", nullptr}}));

    ASSERT_EQ(report["materials"].size(), 2u);
    const json& material = report["materials"][0];
    // The count catches a field that is added or dropped without a check below. Change it along
    // with the material writer.
    EXPECT_EQ(material.size(), 25u);
    EXPECT_EQ(material["member"], "snow.ini");
    EXPECT_EQ(material["accepted"], true);
    EXPECT_EQ(material["name"], "snow");
    EXPECT_EQ(material["diffuse"], json({0.5, 0.25, 1.0, 1.0}));
    // This holds because the writer prints 0.9. Were the 32-bit value widened to a double and
    // printed in full, it would read back as about 0.89999998 and differ from the literal.
    EXPECT_EQ(material["color"], json({0.9, 0.9, 0.9, 1.0}));
    EXPECT_EQ(material["alpha_func"], "GL_ALWAYS");
    EXPECT_EQ(material["blend_src"], "GL_ONE");
    EXPECT_EQ(material["polygon_mode_back"], "GL_FILL");
    EXPECT_EQ(material["shade_model"], "GL_SMOOTH");
    EXPECT_EQ(material["lighting"], true);
    EXPECT_EQ(material["texture_file"], "flake.bmp");
    EXPECT_EQ(material["alpha_ref_rgb"], json({0, 0, 0}));
    // Floats print as the shortest text that reads back to the same 32-bit float.
    EXPECT_NE(run.Out.find("0.2,"), std::string::npos);
    EXPECT_EQ(run.Out.find("0.200000"), std::string::npos);

    ASSERT_EQ(report["meshes"].size(), 4u);
    const json& spheres = report["meshes"][3];
    EXPECT_EQ(spheres["name"], "kugeln.obj");
    EXPECT_EQ(spheres["vertices"], 8);
    EXPECT_EQ(spheres["texcoords"], 0);
    EXPECT_EQ(spheres["has_texcoords"], false);
    // The vertex pools are printed on request alone; GeometryAddsPoolsAndTriangles covers them.
    EXPECT_FALSE(spheres.contains("positions"));
    ASSERT_EQ(spheres["groups"].size(), 2u);
    const json& group = spheres["groups"][1];
    EXPECT_EQ(group["name"], "sphere1");
    EXPECT_EQ(group["material_name"], "spheres");
    // An index into the report's materials array: 0 is snow.ini, 1 is spheres.ini.
    EXPECT_EQ(group["material"], 1);
    EXPECT_EQ(group["triangles"], 4);
    // The center is the mean of the corners. As they are used equally often, x is (20 + 25 + 20 +
    // 20) / 4 = 21.25, y is (30 + 30 + 35 + 30) / 4 = 31.25 and z is 5 / 4 = 1.25.
    ASSERT_EQ(group["center"].size(), 3u);
    // Corners (20,30,0) (25,30,0) (20,35,0) (20,30,5), each used three times.
    EXPECT_FLOAT_EQ(group["center"][0].get<float>(), 21.25f);
    EXPECT_FLOAT_EQ(group["center"][1].get<float>(), 31.25f);
    EXPECT_FLOAT_EQ(group["center"][2].get<float>(), 1.25f);
    EXPECT_GT(group["radius"].get<double>(), 0.0);
    EXPECT_FALSE(group.contains("triangle_indices"));

    // The text report for people.
    const Printed text = Check(path, false);
    // Both forms come from the same check, so the status does not depend on the format.
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("Test Disc"), std::string::npos);
    EXPECT_NE(text.Out.find("sphere1"), std::string::npos);
    EXPECT_NE(text.Out.find("no problems found"), std::string::npos);
}

// The help element is put in with line breaks, indentation and an empty line in the middle, to
// show which blanks survive.
TEST(DiscCheck, TheDiscsOwnHelpTextLineByLine) {
    auto members = CompleteDisc();
    Amend(members, "musicdisc.xml", "<songlist>",
          "<help>\n  Winter\n\n  Have fun\n</help><songlist>");
    const std::string path = Archive("help.zip", members);
    const Printed text = Check(path, false);
    // The breaks at both ends and the indentation are gone, but the empty line between the two
    // texts stays and gets its own bar. The search runs on to "tracks: " so that no further help
    // line can slip in.
    EXPECT_NE(text.Out.find("\nhelp:\n  | Winter\n  | \n  | Have fun\ntracks: "), std::string::npos)
        << text.Out;
    // The JSON form carries the same lines as one string, joined by newlines and without the bars.
    EXPECT_EQ(json::parse(Check(path, true).Out)["help"], "Winter\n\nHave fun");
}

// Several kinds of damage at once, compared with the complete text, so this test fixes the
// wording, the indentation and the order of the sections. Any change to the text writer has to be
// repeated here.
TEST(DiscCheck, TextReportOfABrokenDisc) {
    auto members = CompleteDisc();
    // These are 16 bytes, the size the report prints for track 1: the member loads but does not
    // decode.
    Replace(members, "one.wav", "no sound in here");
    Remove(members, "two.wav");
    // Refusing this file costs three lines: one for the material itself and one for each flake
    // mesh, whose group asks for a material named "snow" that no longer exists.
    Replace(members, "snow.ini", "[FileType]\nid=other\n");
    Replace(members, "flake.bmp", "not a picture at all");
    // The misspelt section follows an otherwise good file, so the material keeps its name and
    // still binds; the result is a warning.
    Replace(members, "spheres.ini",
            discfixture::MaterialIni("spheres") + "[textur]\nfile=flake.bmp\n");
    Amend(members, "musicdisc.xml", "title=\"Test Disc\"",
          "title=\"Test Disc\" greeting=\"Hello\"");
    const std::string path = Archive("text.zip", members);
    const Printed text = Check(path, false);
    EXPECT_EQ(text.Status, 1);
    // Track 2 comes before track 1 among the problems because what loading found is listed first,
    // and what the check adds, such as the decoding test, comes after it. The six problems are two
    // tracks, one image, one material and two unbound groups.
    EXPECT_EQ(text.Out, "archive: " + path + "\n" + R"(description: ok
title: Test Disc
greeting: "Hello"
hint: (the program's own)
help: (the program's own, under the disc's title)
tracks: 2
  1. one.wav: Someone - First Light (0:01), kind 1, 16 bytes, does not decode
  2. two.wav: Someone Else - Second Wind (0:02), kind 1, not loaded
images: 2
  flake.bmp: not decoded (not an image format the program reads)
  bottom.bmp: 396 x 66
materials: 2
  snow.ini: name "" (file refused)
  spheres.ini: name "spheres"
meshes: 4
  flockeA.obj: 4 vertices, 1 texture coordinates, 1 group(s)
    "a": 4 triangles, material "snow" (unbound)
  flockeB.obj: 4 vertices, 1 texture coordinates, 1 group(s)
    "b": 4 triangles, material "snow" (unbound)
  lumvale.obj: 4 vertices, 0 texture coordinates, 1 group(s)
    "logo": 4 triangles, material "spheres"
  kugeln.obj: 8 vertices, 0 texture coordinates, 2 group(s)
    "sphere0": 4 triangles, material "spheres"
    "sphere1": 4 triangles, material "spheres"
problems: 6
  track 2 "two.wav": member missing from the archive
  track 1 "one.wav": the decoder refuses its data as a stream
  image "flake.bmp": does not decode (not an image format the program reads); the program shows a placeholder
  material "snow.ini": not a material file ([FileType] id is "other", not material); it has no name and the defaults
  mesh "flockeA.obj" group "a": material name "snow" binds to no material loaded before the mesh
  mesh "flockeB.obj" group "b": material name "snow" binds to no material loaded before the mesh
warnings: 1
  material "spheres.ini": unknown section [textur]; the reader passes it over
)");
}

// The third argument of Check asks for the geometry, which goes into the JSON report.
TEST(DiscCheck, GeometryAddsPoolsAndTriangles) {
    const std::string path = Archive("geometry.zip", CompleteDisc());
    const Printed run = Check(path, true, true);
    ASSERT_EQ(run.Status, 0);
    // The third mesh in the list, lumvale.obj. It has no texture coordinates, which the index
    // check below relies on.
    const json mesh = json::parse(run.Out)["meshes"][2];
    ASSERT_EQ(mesh["positions"].size(), 4u);
    // The integers here match whether the report prints -15 or -15.0, since nlohmann::json
    // compares numbers by value.
    EXPECT_EQ(mesh["positions"][1], json({-15, 30, 0}));
    EXPECT_TRUE(mesh["tex_coords"].empty());
    ASSERT_EQ(mesh["groups"][0]["triangle_indices"].size(), 4u);
    // Three position indices, then three texture coordinate indices. Positions count from 0, not
    // from 1 as in the OBJ text, and -1 marks a corner without a texture coordinate.
    EXPECT_EQ(mesh["groups"][0]["triangle_indices"][1], json({0, 3, 1, -1, -1, -1}));
}

// Table of one damage per row. Each row names a text and a kind, so a problem with the right words
// but the wrong kind fails as well.
TEST(DiscCheck, BrokenDiscsNameTheirProblems) {
    struct Case {
        std::string Name;
        // Changes the members of a fresh complete disc in place, before the archive is written.
        std::function<void(std::vector<ZipMember>&)> Break;
        std::string Expected; // a text the problems must hold
        TProblemKind Kind;    // the kind of the problem that holds it
        // A further look at the report's own fields, or nullptr where the problem says enough.
        std::function<void(const TDiscCheck&)> Also;
    };
    const std::string songs =
        "<songlist><a id=\"one.wav\" type=\"1\"/><b id=\"two.wav\" type=\"1\"/></songlist>";
    // Builds a description by hand, so that a row can choose the attributes and the order of the
    // lists. It holds just the lists that are passed in; none of the rows passes an image list.
    auto descriptionWith = [](const std::string& middle) {
        return "<?xml version=\"1.0\"?><musicdisc title=\"T\">" + middle + "</musicdisc>";
    };
    const std::string fixedMeshes =
        "<meshlist><m id=\"flockeA.obj\"/><m id=\"flockeB.obj\"/><m id=\"lumvale.obj\"/>"
        "<m id=\"kugeln.obj\"/></meshlist>";
    const std::string materials =
        "<materiallist><m id=\"snow.ini\"/><m id=\"spheres.ini\"/></materiallist>";
    // Rows that replace the whole description put the materials before the meshes, as binding
    // needs, except "unbound-group", where the wrong order is the point.
    const std::vector<Case> table = {
        {"invalid", [](auto& m) { Replace(m, "musicdisc.xml", "<musicdisc title=\"x\"/>"); },
         "musicdisc.xml", TProblemKind::DescriptionInvalid,
         [](const TDiscCheck& r) { EXPECT_EQ(r.Description, TDescriptionState::Invalid); }},
        {"no-description", [](auto& m) { Remove(m, "musicdisc.xml"); }, "musicdisc.xml",
         TProblemKind::DescriptionMissing,
         [](const TDiscCheck& r) { EXPECT_EQ(r.Description, TDescriptionState::Missing); }},
        {"track-missing", [](auto& m) { Remove(m, "two.wav"); }, "two.wav",
         TProblemKind::MemberMissing,
         [](const TDiscCheck& r) { EXPECT_FALSE(r.Tracks.at(1).Loaded); }},
        {"track-refused", [](auto& m) { Replace(m, "two.wav", "no sound in here"); }, "two.wav",
         TProblemKind::TrackUndecodable,
         [](const TDiscCheck& r) { EXPECT_FALSE(r.Tracks.at(1).Decodes); }},
        {"bad-type",
         [&](auto& m) {
             // The type is a word, so the track's kind becomes -1. The row below uses 2, which is
             // an integer but no known kind, and gets a problem kind of its own.
             Replace(m, "musicdisc.xml",
                     descriptionWith("<songlist><a id=\"one.wav\" type=\"stream\"/>"
                                     "<b id=\"two.wav\" type=\"1\"/></songlist>" +
                                     materials + fixedMeshes));
         },
         "one.wav", TProblemKind::TrackTypeNotInteger,
         [](const TDiscCheck& r) { EXPECT_EQ(r.Tracks.at(0).Kind, -1); }},
        {"type-two",
         [&](auto& m) {
             Replace(m, "musicdisc.xml",
                     descriptionWith("<songlist><a id=\"one.wav\" type=\"2\"/>"
                                     "<b id=\"two.wav\" type=\"1\"/></songlist>" +
                                     materials + fixedMeshes));
         },
         "one.wav", TProblemKind::TrackTypeUnknown, nullptr},
        {"sphere-count",
         [](auto& m) {
             // Three sphere groups against the two tracks of the complete disc.
             Replace(m, "kugeln.obj", discfixture::TetrahedraObj({"s0", "s1", "s2"}, "spheres"));
         },
         "kugeln.obj", TProblemKind::SphereCountMismatch, nullptr},
        // Listed but not in the archive: loading names it.
        {"fixed-missing", [](auto& m) { Remove(m, "lumvale.obj"); }, "lumvale.obj",
         TProblemKind::MemberMissing, nullptr},
        {"fixed-neither-listed-nor-held",
         [](auto& m) {
             // Both steps are needed. With the list entry left in place, loading would report a
             // missing member, as in the row above, and not a missing mesh that the program needs.
             Remove(m, "lumvale.obj");
             Amend(m, "musicdisc.xml", "<item id=\"lumvale.obj\"/>", "");
         },
         "lumvale.obj", TProblemKind::FixedMeshMissing, nullptr},
        {"strip-missing", [](auto& m) { Remove(m, "bottom.bmp"); }, "bottom.bmp",
         TProblemKind::StripMissing, nullptr},
        {"unbound-group",
         [&](auto& m) {
             // The meshes now come before the materials, so no material exists yet when the groups
             // look for theirs.
             Replace(m, "musicdisc.xml", descriptionWith(songs + fixedMeshes + materials));
         },
         "material name \"snow\"", TProblemKind::GroupMaterialUnbound,
         [](const TDiscCheck& r) {
             EXPECT_FALSE(r.Meshes.at(0).Groups.at(0).Material.has_value());
         }},
        {"texture-not-in-pool",
         [](auto& m) {
             // The material file itself is good; it names a picture that the disc neither lists
             // nor holds.
             Replace(m, "spheres.ini", discfixture::MaterialIni("spheres", "nothere.bmp"));
         },
         "nothere.bmp", TProblemKind::TextureMissing, nullptr},
        {"material-refused", [](auto& m) { Replace(m, "snow.ini", "[FileType]\nid=other\n"); },
         "snow.ini", TProblemKind::MaterialRefused,
         [](const TDiscCheck& r) { EXPECT_FALSE(r.Materials.at(0).Accepted); }},
        {"image-undecodable", [](auto& m) { Replace(m, "flake.bmp", "not a picture at all"); },
         "flake.bmp", TProblemKind::ImageUndecodable,
         [](const TDiscCheck& r) { EXPECT_FALSE(r.Images.at(0).Decoded); }},
        {"indices-outside",
         [](auto& m) {
             // Three vertices, so valid corners are 1 to 3, and the face asks for corner 9.
             Replace(m, "flockeB.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng b\nusemtl snow\nf 1 2 9\n");
         },
         "flockeB.obj", TProblemKind::IndicesOutside, nullptr},
    };
    for (const Case& c : table) {
        // Built anew for every row, so one row's damage does not carry over to the next.
        auto members = CompleteDisc();
        c.Break(members);
        const TDiscCheck report = CheckDisc(Archive(c.Name + ".zip", members), false);
        // Takes the first problem whose line holds the text and looks for no exact list, because a
        // damage may have consequences with lines of their own. The text must therefore be narrow
        // enough that the first match is the intended one.
        const auto named = std::find_if(
            report.Problems.begin(), report.Problems.end(), [&](const TProblem& problem) {
                return ProblemLine(problem).find(c.Expected) != std::string::npos;
            });
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(named, report.Problems.end()) << c.Name << ": " << Joined(report.Problems);
        EXPECT_EQ(named->Kind, c.Kind) << c.Name << ": " << ProblemLine(*named);
        // A std::function made from nullptr is empty and tests false; calling it would throw.
        if (c.Also) {
            c.Also(report);
        }
    }
}

TEST(DiscCheck, EachCauseIsNamedWithItsPlace) {
    // One small broken disc per cause: the problem or the warning it must give. Warnings leave
    // the disc without problems.
    struct Case {
        std::string Name;
        std::function<void(std::vector<ZipMember>&)> Break;
        std::string Problem; // a text the problems must hold; empty: no problems at all
        std::string Warning; // a text the warnings must hold; empty: no warnings at all
    };
    const std::string songs = "<songlist><a id=\"one.wav\" type=\"1\"/>";
    const std::string exportedObj = "# exported\nmtllib kugeln.mtl\no Sphere\n"
                                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nvn 0 0 1\n"
                                    "g sphere0\nusemtl spheres\ns 1\nf 1/1/1 2/1/1 3/1/1\n"
                                    "g sphere1\nusemtl spheres\nf 1/1/2 3/1/2 2/1/2\n";
    // Read from the source tree, whose path the build passes in as a macro.
    const std::string tga =
        testsupport::ReadFile(std::filesystem::path(MUSICDISC_SOURCE_DIR) /
                              "fuzz/regressions/image/tga-16bit-under-bgr-1.tga");
    const std::vector<Case> table = {
        // The description, with line, column and the rule broken.
        {"xml-byte-order-mark",
         [](auto& m) { Amend(m, "musicdisc.xml", "<?xml", "\xEF\xBB\xBF<?xml"); },
         "line 1, column 1: a byte-order mark", ""},
        {"xml-comment",
         [](auto& m) { Amend(m, "musicdisc.xml", "<musicdisc", "<!-- mine -->\n<musicdisc"); },
         "line 2, column 2: comments", ""},
        {"xml-blanks-around-equals",
         [](auto& m) { Amend(m, "musicdisc.xml", "id=\"one.wav\"", "id = \"one.wav\""); },
         "line 4, column 13: a blank after the attribute name id", ""},
        {"xml-dash-in-name",
         [](auto& m) { Amend(m, "musicdisc.xml", "<song id=\"one", "<song-x id=\"one"); },
         "line 4, column 10: '-' in a name", ""},
        // Meshes exported with lines the reader does not take: one problem, no cascade.
        {"obj-exported", [&](auto& m) { Replace(m, "kugeln.obj", exportedObj); },
         "mesh \"kugeln.obj\": lines the reader does not take: \"mtllib\" on line 2; \"o\" on "
         "line 3; \"vn\" on lines 8, 9; \"s\" on line 12; \"v/t/n\" corners on lines 13, 16",
         ""},
        // Missing, not listed, and near misses.
        {"fixed-mesh-not-listed",
         [](auto& m) { Amend(m, "musicdisc.xml", "<item id=\"lumvale.obj\"/>", ""); },
         "mesh \"lumvale.obj\": in the archive but not listed in the description's meshlist", ""},
        {"strip-other-case",
         [](auto& m) {
             // The member is renamed while the program still looks for "bottom.bmp". Names compare
             // with case, so it counts as missing and the near miss is added as a hint.
             for (auto& member : m) {
                 if (member.Name == "bottom.bmp") {
                     member.Name = "Bottom.bmp";
                 }
             }
         },
         "image \"bottom.bmp\": missing from the archive; the picture strip stays empty; the "
         "archive holds \"Bottom.bmp\", but names compare with case",
         ""},
        {"disc-inside-a-folder",
         [](auto& m) {
             // With every member one level down, even the description is not found. The message
             // quotes the nested path and says how to pack the disc.
             for (auto& member : m) {
                 member.Name = "mydisc/" + member.Name;
             }
         },
         "\"musicdisc.xml\": missing from the archive; the disc is empty; the archive holds "
         "\"mydisc/musicdisc.xml\": pack the disc's files at the top of the archive",
         ""},
        {"texture-in-archive-not-listed",
         [](auto& m) {
             // The picture is packed but stays out of the image list. Being in the archive is not
             // enough for a texture, so the message gives the entry to add.
             Replace(m, "snow.ini", discfixture::MaterialIni("snow", "extra.bmp"));
             m.push_back({"extra.bmp", discfixture::BmpBytes(4, 4)});
         },
         "texture \"extra.bmp\" is not among the disc's images: the imagelist needs <image "
         "id=\"extra.bmp\"/> (the archive holds the file)",
         ""},
        // Refused material files, with the key or encoding at fault.
        {"material-byte-order-mark",
         [](auto& m) {
             // The mark comes before the first section header, and the file is refused as a whole.
             Replace(m, "spheres.ini", "\xEF\xBB\xBF" + discfixture::MaterialIni("spheres"));
         },
         "material \"spheres.ini\": not a material file (starts with a UTF-8 byte-order mark", ""},
        {"material-cr-only",
         [](auto& m) {
             std::string ini = discfixture::MaterialIni("spheres");
             // Every line end becomes a bare CR, so the file holds no newline at all.
             std::replace(ini.begin(), ini.end(), '\n', '\r');
             Replace(m, "spheres.ini", ini);
         },
         "its lines end in CR alone", ""},
        {"material-single-quotes",
         [](auto& m) { Amend(m, "spheres.ini", "id=material", "id='material'"); },
         "[FileType] id='material': single quotes stay part of the value", ""},
        {"material-no-version", [](auto& m) { Amend(m, "spheres.ini", "version=1.0\n", ""); },
         "[FileType] has no version key", ""},
        // A picture DevIL loads but the program cannot use shows the placeholder: not decoded.
        {"image-placeholder-after-decoding", [&](auto& m) { Replace(m, "flake.bmp", tga); },
         "image \"flake.bmp\": does not decode (decodes to pixel data that does not match", ""},
        // Warnings.
        {"zwrite-off-on-spheres",
         [](auto& m) {
             // Both the logo and the sphere groups use this material, so the warning can name more
             // than one mesh; the expected text is the logo's.
             Replace(m, "spheres.ini",
                     discfixture::MaterialIni("spheres") + "[zwrite]\nenabled=false\n");
         },
         "", "mesh \"lumvale.obj\" group \"logo\": material \"spheres\" has zwrite off"},
        {"src-alpha-without-transparency",
         [](auto& m) {
             // Blending takes the source's alpha while the texture is the fixture's plain
             // flake.bmp. The disc still passes, with a warning.
             Replace(m, "snow.ini",
                     discfixture::MaterialIni("snow", "flake.bmp") +
                         "[blend]\nenabled=true\nmodesrc=GL_SRC_ALPHA\nmodedst=GL_ONE\n");
         },
         "", "material \"snow.ini\": blends with GL_SRC_ALPHA"},
        {"strip-size", [](auto& m) { Replace(m, "bottom.bmp", discfixture::BmpBytes(400, 60)); },
         "", "image \"bottom.bmp\": is 400 x 60 pixels"},
        {"boolean-not-true-or-false",
         [](auto& m) { Amend(m, "spheres.ini", "enabled=true", "enabled=yes"); }, "",
         "material \"spheres.ini\": [lighting] enabled=yes reads as false"},
        {"unknown-section", [](auto& m) { Amend(m, "spheres.ini", "[lighting]", "[lightning]"); },
         "", "unknown section [lightning]"},
        {"unknown-key",
         [](auto& m) { Amend(m, "spheres.ini", "[diffuse]\nr=", "[diffuse]\nred="); }, "",
         "unknown key [diffuse] red"},
        {"texture-without-texture-coordinates",
         [](auto& m) { Amend(m, "flockeA.obj", "vt 0.5 0.5\n", ""); }, "",
         "mesh \"flockeA.obj\" group \"a\": material \"snow\" has the texture \"flake.bmp\", "
         "but the mesh has no texture coordinates"},
    };
    for (const Case& c : table) {
        auto members = CompleteDisc();
        c.Break(members);
        const std::string path = Archive(c.Name + ".zip", members);
        const TDiscCheck report = CheckDisc(path, false);
        const std::string problems = Joined(report.Problems);
        const std::string warnings = Joined(report.Warnings);
        // The same files as a folder say the same, near misses included.
        const auto folder = Folder() / ("cause-" + c.Name);
        // The members go to a folder as separate files, under a name that differs from the
        // archive's, so the two sources do not meet.
        testsupport::WriteFolder(folder, members);
        const TDiscCheck fromFolder = CheckDisc(folder.string(), false);
        // InArchiveWords turns the folder's wording into the archive's, which leaves two texts
        // that must be equal line for line.
        EXPECT_EQ(discfixture::InArchiveWords(Joined(fromFolder.Problems)), problems) << c.Name;
        EXPECT_EQ(discfixture::InArchiveWords(Joined(fromFolder.Warnings)), warnings) << c.Name;
        // An empty column is a claim too: a row with a problem must give no warning, and a row
        // with a warning no problem.
        if (c.Problem.empty()) {
            EXPECT_EQ(problems, "") << c.Name;
        } else {
            EXPECT_NE(problems.find(c.Problem), std::string::npos) << c.Name << ": " << problems;
        }
        if (c.Warning.empty()) {
            EXPECT_EQ(warnings, "") << c.Name;
        } else {
            EXPECT_NE(warnings.find(c.Warning), std::string::npos) << c.Name << ": " << warnings;
            // Holds because rows with a warning have an empty Problem. A row that filled in both
            // columns would get status 1 and fail here.
            EXPECT_EQ(Check(path, false).Status, 0) << c.Name << ": warnings alone pass";
            EXPECT_NE(Check(path, false).Out.find("warnings: "), std::string::npos) << c.Name;
        }
    }
    // The exported mesh's one problem stands for everything that follows from it.
    auto members = CompleteDisc();
    Replace(members, "kugeln.obj", exportedObj);
    const TDiscCheck exported = CheckDisc(Archive("exported-only.zip", members), false);
    // The lines that were not taken could also lead to missing triangles or groups; those
    // follow-up problems must not appear beside the cause.
    EXPECT_EQ(exported.Problems.size(), 1u) << Joined(exported.Problems);
    // Many lines of a kind: the first three and a count.
    std::string normals;
    for (int i = 0; i < 5; ++i) {
        normals += "vn 0 0 1\n";
    }
    Replace(members, "kugeln.obj", normals + discfixture::TetrahedraObj({"s0", "s1"}, "spheres"));
    const TDiscCheck many = CheckDisc(Archive("normals.zip", members), false);
    EXPECT_NE(Joined(many.Problems).find("\"vn\" on lines 1, 2, 3 and 2 more"), std::string::npos)
        << Joined(many.Problems);
}

// Needs the sample archive in the build folder, so the build must have made it before this test
// runs.
TEST(DiscCheck, SampleDiscHasNeitherProblemsNorWarnings) {
    const std::string sample =
        (std::filesystem::path(MUSICDISC_BINARY_DIR) / "musicdisc.zip").string();
    const TDiscCheck check = CheckDisc(sample, false);
    EXPECT_EQ(Joined(check.Problems), "");
    EXPECT_EQ(Joined(check.Warnings), "");
    // The lists above are already empty here; this loop names the picture and the reason if one
    // did not decode.
    for (const TImageFacts& image : check.Images) {
        EXPECT_TRUE(image.Decoded) << image.Name << ": " << image.Failure;
    }
}

TEST(DiscCheck, MissingOrDamagedArchive) {
    // The path is composed but nothing is written there.
    const std::string absent = (Folder() / "absent.zip").string();
    const TDiscCheck missing = CheckDisc(absent, false);
    EXPECT_FALSE(missing.ArchiveFound);
    EXPECT_EQ(missing.Description, TDescriptionState::Missing);
    EXPECT_TRUE(missing.Tracks.empty());
    // The whole list is one line: what follows from having no archive, such as the absent
    // description, is not reported again.
    EXPECT_EQ(Joined(missing.Problems), "archive \"" + absent + "\": not found\n");

    const auto damaged = Folder() / "damaged.zip";
    // Begins with the bytes of a zip entry header but holds no entry, so the file has to be read
    // to be refused.
    testsupport::WriteFile(damaged, "PK\x03\x04 this is no archive");
    const TDiscCheck report = CheckDisc(damaged.string(), false);
    // Found means that something is at the path, not that it can be read as an archive.
    EXPECT_TRUE(report.ArchiveFound);
    // One cause, one line: nothing about members missing from what is no archive.
    EXPECT_EQ(Joined(report.Problems),
              "archive \"" + damaged.string() + "\": not a readable zip archive\n");
    const Printed text = Check(damaged.string(), false);
    EXPECT_EQ(text.Status, 1);
    // The text report must not mention the description either, since its absence says nothing when
    // the archive itself cannot be read.
    EXPECT_EQ(text.Out.find("musicdisc.xml"), std::string::npos) << text.Out;
}

TEST(DiscCheck, ProgramPrintsTheReportAndExitsByIt) {
    // The command line runs the same check: its output is the writers' and its exit status
    // says whether problems were found.
    const std::string complete = Archive("program-complete.zip", CompleteDisc());
    const std::string absent = (Folder() / "program-absent.zip").string();
    // Each row gives the options, the archive, the two flags that say the same to Check, and the
    // exit status. Options and flags must agree, or the outputs compared below differ.
    const struct {
        QStringList Arguments;
        std::string Archive;
        bool Json;
        bool Geometry;
        int Status;
    } cases[] = {
        {{"--check"}, complete, false, false, 0},
        {{"--check", "--json"}, complete, true, false, 0},
        {{"--check", "--json", "--geometry"}, complete, true, true, 0},
        {{"--check"}, absent, false, false, 1},
        {{"--check", "--json"}, absent, true, false, 1},
    };
    for (const auto& c : cases) {
        // The archive's path goes last, after the options; the plus builds a new list and leaves
        // the row as it is.
        const auto run =
            programrun::Run(c.Arguments + QStringList{QString::fromStdString(c.Archive)});
        const std::string what = c.Arguments.join(' ').toStdString() + " " + c.Archive;
        // Checked first, since the exit code and the output mean nothing for a program that did
        // not come to its end.
        ASSERT_TRUE(run.Finished) << what;
        EXPECT_EQ(run.ExitCode, c.Status) << what;
        // The expected text is made in this process from the same path, so a difference points to
        // the command line and not to the check.
        EXPECT_EQ(run.Out, Check(c.Archive, c.Json, c.Geometry).Out) << what;
        EXPECT_TRUE(run.Err.empty()) << what << ": " << run.Err;
    }
}

// The report as --check --json --geometry prints it, without its first key: the source's path.
json ReportBeyondTheSource(const std::string& printed) {
    json report = json::parse(printed);
    // The path is the one key that has to differ between a folder and its archive; with it gone
    // the two reports can be compared whole.
    report.erase("archive");
    return report;
}

// A folder's report as the same disc's archive would word it: the lines name the folder where
// they would name the archive.
json InArchiveWords(json report) {
    // The report is taken by value, so the caller's copy stays as printed.
    for (const char* list : {"problems", "warnings"}) {
        for (json& line : report[list]) {
            line = discfixture::InArchiveWords(line.get<std::string>());
        }
    }
    for (json& image : report["images"]) {
        // The reason is null for a picture that decoded, and get<std::string>() would throw on it.
        if (image["reason"].is_string()) {
            image["reason"] = discfixture::InArchiveWords(image["reason"].get<std::string>());
        }
    }
    return report;
}

// The problems of a printed JSON report, one line each.
std::string ProblemsOf(const std::string& printed) {
    std::string lines;
    const json report = json::parse(printed);
    for (const json& problem : report["problems"]) {
        lines += problem.get<std::string>() + "\n";
    }
    return lines;
}

TEST(DiscCheck, SampleFolderAndItsArchiveGiveTheSameReport) {
    // The sample as a folder and as an archive, both made by the build.
    const std::string folder = MUSICDISC_BINARY_DIR "/sample/disc";
    const std::string archive = MUSICDISC_BINARY_DIR "/musicdisc.zip";
    const auto fromFolder = programrun::Run({"--check", "--json", "--geometry", folder.c_str()});
    const auto fromArchive = programrun::Run({"--check", "--json", "--geometry", archive.c_str()});
    ASSERT_TRUE(fromFolder.Finished && fromArchive.Finished);
    EXPECT_EQ(fromFolder.ExitCode, 0) << fromFolder.Out;
    EXPECT_EQ(fromArchive.ExitCode, 0);
    // The first key is checked here because the comparison on the next line leaves it out.
    EXPECT_EQ(json::parse(fromFolder.Out)["archive"], folder);
    EXPECT_EQ(ReportBeyondTheSource(fromFolder.Out), ReportBeyondTheSource(fromArchive.Out));
    // The text report differs in its first line only.
    const auto text = programrun::Run({"--check", folder.c_str()});
    const auto archiveText = programrun::Run({"--check", archive.c_str()});
    // The text is cut at its first newline: the line before it must name the folder, the rest must
    // equal the archive's.
    EXPECT_EQ(text.Out.substr(0, text.Out.find('\n')), "archive: " + folder);
    EXPECT_EQ(text.Out.substr(text.Out.find('\n')),
              archiveText.Out.substr(archiveText.Out.find('\n')));
}

// The report of the disc folder as the test user prints it, when this process runs as root (who
// reads files without permissions); none when there is no such user.
std::optional<programrun::Result> CheckedByTheTestUser(const std::filesystem::path& folder) {
    // The returned record belongs to the C library and a later lookup may overwrite it, so its ids
    // are used up while the arguments are built.
    const passwd* user = getpwnam("musicdisc-test");
    if (user == nullptr) {
        return std::nullopt;
    }
    QProcess process;
    // setpriv changes the user, the group and the supplementary groups, then runs the program in
    // its own place. The "--" ends setpriv's options, so that "--check" and the rest go to the
    // program.
    process.start("setpriv", {"--reuid=" + QString::number(user->pw_uid),
                              "--regid=" + QString::number(user->pw_gid), "--init-groups", "--",
                              programrun::ProgramPath(), "--check", "--json", "--geometry",
                              QString::fromStdString(folder.string())});
    programrun::Result result;
    // Waits at most 60 seconds. On a timeout Finished is false and the exit code has no meaning,
    // so callers look at Finished first.
    result.Finished = process.waitForFinished(60000);
    result.ExitCode = process.exitCode();
    result.Out = process.readAllStandardOutput().toStdString();
    result.Err = process.readAllStandardError().toStdString();
    return result;
}

// A member of a folder that leads outside it or is no readable regular file cannot be had, and
// its problem says why: the folder's report is the report of the archive that lacks the member,
// where that says "missing from the archive".
TEST(DiscCheck, HostileFoldersSayWhyAMemberCannotBeHad) {
    namespace fs = std::filesystem;
    // Wraps an action so that the member is deleted before something else takes its name. The
    // action is captured by value, because the returned function is stored in the table and
    // outlives the argument.
    const auto replaceWith = [](auto make) {
        return [make](const fs::path& member) {
            fs::remove(member);
            make(member);
        };
    };
    // Mode 0644 leaves the FIFO readable by permission, so its type is the obstacle. Opening a
    // FIFO for reading waits for a writer, so a check that opened it without looking at its type
    // would hang.
    const auto fifo =
        replaceWith([](const fs::path& member) { ASSERT_EQ(mkfifo(member.c_str(), 0644), 0); });
    // Each row spoils one member in a folder and gives the two lines that may differ: the folder
    // says what is wrong, the archive lacks the member altogether.
    struct Case {
        std::string Name;
        std::string Member; // the member the folder spoils
        std::function<void(const fs::path& member)> Spoil;
        std::string FolderLine;  // the member's problem in the folder's report
        std::string ArchiveLine; // the same in the report of the archive without it
    };
    const std::string missing = "member missing from the archive";
    // "over-the-limit" grows a file to one byte beyond MaxMemberSize, the smallest size that is
    // too large. "unreadable" takes away all permissions, which does not stop root; the loop below
    // deals with that.
    const std::vector<Case> table = {
        {"link-out", "two.wav", replaceWith([](const fs::path& member) {
             // A good track beside the folder, reached by a link.
             testsupport::WriteFile(member.parent_path().parent_path() / "two.wav",
                                    discfixture::WavBytes(2.0));
             // The target is relative to the link's own folder, so it reaches the good track just
             // written one level up. The member is refused for where it lies, not for what it
             // holds.
             fs::create_symlink("../two.wav", member);
         }),
         "track 2 \"two.wav\": member leads outside the folder (a link to \"../two.wav\")",
         "track 2 \"two.wav\": " + missing},
        {"absolute-link", "two.wav", replaceWith([](const fs::path& member) {
             // The target lies inside the disc's folder, yet the link is refused because its path
             // is absolute. The expected line holds that path, which is not known here, so the
             // loop fills it in.
             fs::create_symlink(member.parent_path() / "one.wav", member);
         }),
         "", "track 2 \"two.wav\": " + missing},
        {"link-loop", "two.wav",
         replaceWith([](const fs::path& member) { fs::create_symlink("two.wav", member); }),
         "track 2 \"two.wav\": member cannot be read: too many levels of symbolic links",
         "track 2 \"two.wav\": " + missing},
        {"folder-as-file", "flake.bmp", replaceWith([](const fs::path& member) {
             // A folder takes the picture's name, with a valid picture inside it that must not be
             // picked up in its place.
             fs::create_directories(member);
             testsupport::WriteFile(member / "inside.bmp", discfixture::BmpBytes(8, 8));
         }),
         "image \"flake.bmp\": member is a folder, not a regular file",
         "image \"flake.bmp\": " + missing},
        {"fifo", "kugeln.obj", fifo, "mesh \"kugeln.obj\": member is a FIFO, not a regular file",
         "mesh \"kugeln.obj\": " + missing},
        {"over-the-limit", "two.wav",
         [](const fs::path& member) { fs::resize_file(member, MaxMemberSize + 1); },
         "track 2 \"two.wav\": member is larger than 256 MiB", "track 2 \"two.wav\": " + missing},
        {"unreadable", "snow.ini",
         [](const fs::path& member) { fs::permissions(member, fs::perms::none); },
         "material \"snow.ini\": member cannot be read: permission denied",
         "material \"snow.ini\": " + missing},
        // The description and the picture strip, which the program reads whether listed or not.
        {"description-fifo", "musicdisc.xml", fifo,
         "\"musicdisc.xml\": is a FIFO, not a regular file; the disc is empty",
         "\"musicdisc.xml\": missing from the archive; the disc is empty"},
        {"strip-fifo", "bottom.bmp", fifo,
         "image \"bottom.bmp\": is a FIFO, not a regular file; the picture strip stays empty",
         "image \"bottom.bmp\": missing from the archive; the picture strip stays empty"},
    };
    // Taken by value, since the absolute link's expected line is written into the row.
    for (Case c : table) {
        // Every disc gets a parent folder of its own, so a file placed beside the disc cannot be
        // found by another case.
        const fs::path folder = Folder() / ("hostile-" + c.Name) / "disc";
        testsupport::WriteFolder(folder, CompleteDisc());
        c.Spoil(folder / c.Member);
        if (c.Name == "absolute-link") {
            c.FolderLine = "track 2 \"two.wav\": member leads outside the folder (an absolute "
                           "link to \"" +
                           (folder / "one.wav").string() + "\")";
        }
        auto members = CompleteDisc();
        // The archive is packed without the member and not with the spoiled one, so its report is
        // the plain case of a missing member.
        Remove(members, c.Member);
        const std::string archive = Archive("hostile-" + c.Name + ".zip", members);
        const Printed fromArchive = Check(archive, true, true);
        Printed fromFolder = Check(folder.string(), true, true);
        // Root passes this test in spite of the permissions, and its report would show no problem.
        // For any other user the access fails and the report made above is kept.
        if (c.Name == "unreadable" && access((folder / c.Member).c_str(), R_OK) == 0) {
            // Root reads the file all the same: the test user checks the folder.
            fs::permissions(Folder().Path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
            // The test user could be locked out of the temporary folder itself, so it is opened to
            // others before this run.
            const auto run = CheckedByTheTestUser(folder);
            if (!run) {
                std::cout << "unreadable: skipped, no user musicdisc-test to check as (./test.sh "
                             "makes one)\n";
                // Leaves out this row alone; the remaining rows and the part after the loop still
                // run.
                continue;
            }
            ASSERT_TRUE(run->Finished) << run->Err;
            // Puts the other user's status and output in place of root's, so the checks below are
            // the same for both.
            fromFolder = {run->ExitCode, run->Out};
        }
        EXPECT_EQ(fromFolder.Status, 1) << c.Name;
        const std::string problems = ProblemsOf(fromFolder.Out);
        // The newline is part of the search, so the problem must end where the expected line ends,
        // with no hint added behind it.
        EXPECT_NE(problems.find(c.FolderLine + "\n"), std::string::npos)
            << c.Name << ": " << problems;
        // Apart from that one line, the folder's report is the archive's.
        json report = InArchiveWords(ReportBeyondTheSource(fromFolder.Out));
        for (json& problem : report["problems"]) {
            // The lines have already been through InArchiveWords, so that function has to leave
            // the FolderLine texts as they are. One that it altered would not be swapped, and the
            // comparison below would fail.
            if (problem == c.FolderLine) {
                problem = c.ArchiveLine;
            }
        }
        EXPECT_EQ(report, ReportBeyondTheSource(fromArchive.Out)) << c.Name;
    }

    // `..` in a listed name reaches nothing beside the folder, as in an archive: not found.
    const fs::path folder = Folder() / "hostile-dotdot" / "disc";
    auto members = CompleteDisc();
    // The new description lists one song and nothing else, so both reports have further problems;
    // they must be the same ones.
    Replace(members, "musicdisc.xml",
            discfixture::Description("Test Disc",
                                     {{"songlist", {}, {{"../two.wav", "Up", "A", "0:02", "1"}}}}));
    testsupport::WriteFolder(folder, members);
    // A good track at exactly the place "../two.wav" would reach from the disc's folder. If the
    // name were followed, the track would load and the two reports would differ.
    testsupport::WriteFile(folder.parent_path() / "two.wav", discfixture::WavBytes(2.0));
    const Printed fromFolder = Check(folder.string(), true, true);
    const Printed fromArchive = Check(Archive("hostile-dotdot.zip", members), true, true);
    EXPECT_EQ(InArchiveWords(ReportBeyondTheSource(fromFolder.Out)),
              ReportBeyondTheSource(fromArchive.Out));
    EXPECT_NE(
        ProblemsOf(fromFolder.Out).find("track 1 \"../two.wav\": member missing from the folder"),
        std::string::npos)
        << fromFolder.Out;
}

// Tracks are judged by what they decode to: no music is a problem, a kind declared wrongly gets
// a word on the right one, subsongs that never play and a time that is not the track's length
// are warnings. The second track of a complete disc changes from case to case.
TEST(DiscCheck, TracksAreJudgedByWhatTheyDecodeTo) {
    // The sound writers give vectors of bytes, while archive members are strings.
    auto bytes = [](const std::vector<std::uint8_t>& data) {
        return std::string(data.begin(), data.end());
    };
    const std::string level = bytes(testsupport::MakeLevelLikeModule());
    const std::string frames = bytes(testsupport::MakeFailingMpegFrames(20));
    // 0.96 s is shown as 0:01 in the rows below, so lengths are rounded to the nearest second and
    // not cut off.
    const std::string module = bytes(testsupport::MakeModule(8)); // 0.96 s
    const std::string twoSongs = bytes(testsupport::MakeTwoSongModule(8));
    const std::string wav = discfixture::WavBytes(2.0);
    struct Case {
        const char* Name;
        std::string Id;
        std::string Bytes;
        std::string Time;
        std::string Type;
        std::string Problem; // the line, or its start when it ends in "..."; empty: none
        std::string Warning;
    };
    const std::string noMusic =
        "the module decodes to no music: it has no length or no order that plays a pattern";
    // The track of 2 s sets the limits for the time: 0:05 is 3 s off and warns, 0:04 is 2 s off
    // and does not. "9:99" is no time because its seconds go beyond 59, and an empty time is
    // accepted without a word.
    const Case cases[] = {
        {"a level file as a module", "level.mod", level, "0:00", "0",
         "track 2 \"level.mod\": " + noMusic, ""},
        {"a data file as a stream", "conv.ind", frames, "0:00", "1",
         "track 2 \"conv.ind\": the stream decodes to no music: every sample its decoder reads is "
         "silence",
         ""},
        {"a stream declared as a module", "two.wav", wav, "0:02", "0",
         "track 2 \"two.wav\": the decoder refuses its data as a module; it decodes as a stream: "
         "type=\"1\"",
         ""},
        {"a module declared as a stream", "song.mod", module, "0:01", "1",
         "track 2 \"song.mod\": the decoder refuses its data as a stream; it decodes as a module: "
         "type=\"0\"",
         ""},
        {"neither kind", "two.wav", "not a track at all", "0:02", "1",
         "track 2 \"two.wav\": the decoder refuses its data as a stream", ""},
        {"no valid time", "two.wav", wav, "9:99", "1", "",
         "track 2 \"two.wav\": time \"9:99\" is no time (m:ss or h:mm:ss); the track decodes to "
         "0:02"},
        {"a time far from the length", "two.wav", wav, "1:20", "1", "",
         "track 2 \"two.wav\": time \"1:20\" differs from the 0:02 the track decodes to"},
        {"a time 3 s off", "two.wav", wav, "0:05", "1", "",
         "track 2 \"two.wav\": time \"0:05\" differs from the 0:02 the track decodes to"},
        {"a time 2 s off", "two.wav", wav, "0:04", "1", "", ""},
        {"hours, minutes and seconds", "two.wav", wav, "0:00:02", "1", "", ""},
        {"no time written", "two.wav", wav, "", "1", "", ""},
        {"a module's length as its time", "song.mod", module, "0:01", "0", "", ""},
        {"a module of two subsongs", "songs.mod", twoSongs, "0:01", "0", "",
         "track 2 \"songs.mod\": the module holds 2 subsongs; the player plays the first (0:01) "
         "to its end and not the others: 2 (0:01)"},
    };
    for (const Case& c : cases) {
        auto members = CompleteDisc();
        // Rebuilds the complete disc's lists with the row's song in second place. Images stay
        // before materials and materials before meshes, and there are still two tracks for the two
        // spheres, so nothing but the song can cause a line.
        Replace(
            members, "musicdisc.xml",
            Description(
                "Test Disc",
                {{"songlist",
                  {},
                  {{"one.wav", "First Light", "Someone", "0:01", "1"},
                   {c.Id, "Second", "Someone Else", c.Time, c.Type}}},
                 {"imagelist", {"flake.bmp"}, {}},
                 {"materiallist", {"snow.ini", "spheres.ini"}, {}},
                 {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}}}));
        // Done before the row's member is added, because several rows use the name two.wav
        // themselves and the archive would then hold it twice.
        Remove(members, "two.wav");
        members.push_back({c.Id, c.Bytes});
        // The same file is written over for each row, which works because the program has ended
        // before the next row begins.
        const std::string path = Archive("judged.zip", members);
        // Run as a real process and not through Check, so that anything a decoder prints to the
        // error output is caught.
        const auto run = programrun::Run({"--check", "--json", QString::fromStdString(path)});
        ASSERT_TRUE(run.Finished) << c.Name;
        // Nothing but the report: no decoder speaks.
        EXPECT_EQ(run.Err, "") << c.Name;
        // Warnings do not count: rows that give one but no problem must still exit with 0.
        EXPECT_EQ(run.ExitCode, c.Problem.empty() ? 0 : 1) << c.Name;
        const json report = json::parse(run.Out);
        // Compared as whole arrays, so a second line beside the expected one fails as well.
        EXPECT_EQ(report["problems"], c.Problem.empty() ? json::array() : json::array({c.Problem}))
            << c.Name;
        EXPECT_EQ(report["warnings"], c.Warning.empty() ? json::array() : json::array({c.Warning}))
            << c.Name;
        // People count tracks from 1; the JSON keeps its fields and adds the number.
        EXPECT_EQ(report["tracks"][1]["number"], 2) << c.Name;
        EXPECT_EQ(report["tracks"][1]["id"], c.Id) << c.Name;
    }
}

TEST(DiscCheck, UsageHelpAndVersion) {
    // Command lines that must be refused before any check runs. Their status is 2, which keeps a
    // usage mistake apart from the 1 of a disc with problems.
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--json"}, QStringList{"a.zip", "b.zip"},
          QStringList{"--check", "--geometry"}}) {
        const auto run = programrun::Run(arguments);
        EXPECT_EQ(run.ExitCode, 2) << arguments.join(' ').toStdString();
        // The one line that says what is wrong, and where to read more.
        const QStringList lines = QString::fromStdString(run.Err).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.Err;
        EXPECT_TRUE(lines[0].startsWith("musicdisc: ")) << run.Err;
        EXPECT_EQ(lines[1], "Try 'musicdisc --help' for more.");
        // The message goes to the error output alone, so a script reading a report from the
        // standard output gets nothing.
        EXPECT_TRUE(run.Out.empty());
    }
    auto run = programrun::Run({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("--check"), std::string::npos);
    run = programrun::Run({"--version"});
    EXPECT_EQ(run.ExitCode, 0);
    // rfind with position 0 can match at the very start and nowhere else, so this tests that the
    // output begins with the program's name.
    EXPECT_EQ(run.Out.rfind("musicdisc ", 0), 0u);
}

TEST(DiscCheck, FloatsReadBackToTheSameSingle) {
    // Values with no exact binary form, one that needs many digits, a very small one, a negative
    // zero and one close to the largest float.
    for (const float value : {0.2f, 0.9f, 1.0f / 3.0f, 1e-7f, 123456.78f, -0.0f, 3.4e38f}) {
        const std::string text = FloatText(value);
        // Read back as a float, the type the value came from, so exact equality is the right test.
        EXPECT_EQ(std::stof(text), value) << text;
        // Bounds the length, since a round trip alone would also accept the digits of a double:
        // 0.2f widened prints as 0.20000000298023224, which is 19 characters.
        EXPECT_LE(text.size(), 16u) << text;
    }
}
