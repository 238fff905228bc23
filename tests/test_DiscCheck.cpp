// The disc check of the built program: exit statuses, the JSON report's keys and values, and the
// problems it names on broken discs.
#include "DiscCheck.h"
#include "DiscFixture.h"
#include "ProgramRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using discfixture::CompleteDisc;
using discfixture::Description;
using testsupport::ZipMember;
using json = nlohmann::json;

namespace {

testsupport::TempDir& Folder() {
    static testsupport::TempDir dir;
    return dir;
}

std::string Archive(const std::string& name, const std::vector<ZipMember>& members) {
    const auto path = Folder() / name;
    EXPECT_TRUE(testsupport::WriteZip(path, members));
    return path.string();
}

void Replace(std::vector<ZipMember>& members, const std::string& name, const std::string& bytes) {
    for (auto& member : members) {
        if (member.Name == name) {
            member.Bytes = bytes;
            return;
        }
    }
    members.push_back({name, bytes});
}

void Remove(std::vector<ZipMember>& members, const std::string& name) {
    std::erase_if(members, [&](const ZipMember& m) { return m.Name == name; });
}

std::string Joined(const json& problems) {
    std::string text;
    for (const auto& problem : problems) {
        text += problem.get<std::string>() + "\n";
    }
    return text;
}

} // namespace

TEST(DiscCheck, CompleteDiscPassesWithTheFullReport) {
    const std::string path = Archive("complete.zip", CompleteDisc());
    const auto run = programrun::Run({"--check", "--json", QString::fromStdString(path)});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    const json report = json::parse(run.Out);

    const auto ordered = nlohmann::ordered_json::parse(run.Out);
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"archive", "archive_found", "description", "title",
                                        "tracks", "images", "materials", "meshes", "problems"}));
    EXPECT_EQ(report["archive"], path);
    EXPECT_EQ(report["archive_found"], true);
    EXPECT_EQ(report["description"], "ok");
    EXPECT_EQ(report["title"], "Test Disc");
    EXPECT_TRUE(report["problems"].empty()) << report["problems"].dump();

    ASSERT_EQ(report["tracks"].size(), 2u);
    const json& track = report["tracks"][1];
    EXPECT_EQ(track["id"], "two.wav");
    EXPECT_EQ(track["title"], "Second Wind");
    EXPECT_EQ(track["artist"], "Someone Else");
    EXPECT_EQ(track["time"], "0:02");
    EXPECT_EQ(track["kind"], 1);
    EXPECT_EQ(track["loaded"], true);
    EXPECT_EQ(track["size"], discfixture::WavBytes(2.0).size());
    EXPECT_EQ(track["decodes"], true);
    EXPECT_NEAR(track["seconds"].get<double>(), 2.0, 0.01);

    ASSERT_EQ(report["images"].size(), 2u);
    EXPECT_EQ(report["images"][1],
              json({{"name", "bottom.bmp"}, {"width", 396}, {"height", 66}, {"decoded", true}}));

    ASSERT_EQ(report["materials"].size(), 2u);
    const json& material = report["materials"][0];
    EXPECT_EQ(material.size(), 25u);
    EXPECT_EQ(material["member"], "snow.ini");
    EXPECT_EQ(material["accepted"], true);
    EXPECT_EQ(material["name"], "snow");
    EXPECT_EQ(material["diffuse"], json({0.5, 0.25, 1.0, 1.0}));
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
    EXPECT_FALSE(spheres.contains("positions"));
    ASSERT_EQ(spheres["groups"].size(), 2u);
    const json& group = spheres["groups"][1];
    EXPECT_EQ(group["name"], "sphere1");
    EXPECT_EQ(group["material_name"], "spheres");
    EXPECT_EQ(group["material"], 1);
    EXPECT_EQ(group["triangles"], 4);
    ASSERT_EQ(group["center"].size(), 3u);
    // Corners (20,30,0) (25,30,0) (20,35,0) (20,30,5), each used three times.
    EXPECT_FLOAT_EQ(group["center"][0].get<float>(), 21.25f);
    EXPECT_FLOAT_EQ(group["center"][1].get<float>(), 31.25f);
    EXPECT_FLOAT_EQ(group["center"][2].get<float>(), 1.25f);
    EXPECT_GT(group["radius"].get<double>(), 0.0);
    EXPECT_FALSE(group.contains("triangle_indices"));

    // The text report for people.
    const auto text = programrun::Run({"--check", QString::fromStdString(path)});
    EXPECT_EQ(text.ExitCode, 0);
    EXPECT_NE(text.Out.find("Test Disc"), std::string::npos);
    EXPECT_NE(text.Out.find("sphere1"), std::string::npos);
    EXPECT_NE(text.Out.find("no problems found"), std::string::npos);
}

TEST(DiscCheck, GeometryAddsPoolsAndTriangles) {
    const std::string path = Archive("geometry.zip", CompleteDisc());
    const auto run =
        programrun::Run({"--check", "--json", "--geometry", QString::fromStdString(path)});
    ASSERT_EQ(run.ExitCode, 0);
    const json mesh = json::parse(run.Out)["meshes"][0];
    ASSERT_EQ(mesh["positions"].size(), 4u);
    EXPECT_EQ(mesh["positions"][1], json({-15, 30, 0}));
    EXPECT_TRUE(mesh["tex_coords"].empty());
    ASSERT_EQ(mesh["groups"][0]["triangle_indices"].size(), 4u);
    EXPECT_EQ(mesh["groups"][0]["triangle_indices"][1], json({0, 3, 1, -1, -1, -1}));
}

TEST(DiscCheck, BrokenDiscsNameTheirProblems) {
    struct Case {
        std::string Name;
        std::function<void(std::vector<ZipMember>&)> Break;
        std::string Expected; // a text the problems must hold
        std::function<void(const json&)> Also;
    };
    const std::string songs =
        "<songlist><a id=\"one.wav\" type=\"1\"/><b id=\"two.wav\" type=\"1\"/></songlist>";
    auto descriptionWith = [](const std::string& middle) {
        return "<?xml version=\"1.0\"?><musicdisc title=\"T\">" + middle + "</musicdisc>";
    };
    const std::string fixedMeshes =
        "<meshlist><m id=\"flockeA.obj\"/><m id=\"flockeB.obj\"/><m id=\"lumvale.obj\"/>"
        "<m id=\"kugeln.obj\"/></meshlist>";
    const std::string materials =
        "<materiallist><m id=\"snow.ini\"/><m id=\"spheres.ini\"/></materiallist>";
    const std::vector<Case> table = {
        {"invalid", [](auto& m) { Replace(m, "musicdisc.xml", "<musicdisc title=\"x\"/>"); },
         "musicdisc.xml", [](const json& r) { EXPECT_EQ(r["description"], "invalid"); }},
        {"no-description", [](auto& m) { Remove(m, "musicdisc.xml"); }, "musicdisc.xml",
         [](const json& r) { EXPECT_EQ(r["description"], "missing"); }},
        {"track-missing", [](auto& m) { Remove(m, "two.wav"); }, "two.wav",
         [](const json& r) { EXPECT_EQ(r["tracks"][1]["loaded"], false); }},
        {"track-refused", [](auto& m) { Replace(m, "two.wav", "no sound in here"); }, "two.wav",
         [](const json& r) { EXPECT_EQ(r["tracks"][1]["decodes"], false); }},
        {"bad-type",
         [&](auto& m) {
             Replace(m, "musicdisc.xml",
                     descriptionWith("<songlist><a id=\"one.wav\" type=\"stream\"/>"
                                     "<b id=\"two.wav\" type=\"1\"/></songlist>" +
                                     materials + fixedMeshes));
         },
         "one.wav", [](const json& r) { EXPECT_EQ(r["tracks"][0]["kind"], -1); }},
        {"type-two",
         [&](auto& m) {
             Replace(m, "musicdisc.xml",
                     descriptionWith("<songlist><a id=\"one.wav\" type=\"2\"/>"
                                     "<b id=\"two.wav\" type=\"1\"/></songlist>" +
                                     materials + fixedMeshes));
         },
         "one.wav", nullptr},
        {"sphere-count",
         [](auto& m) {
             Replace(m, "kugeln.obj", discfixture::TetrahedraObj({"s0", "s1", "s2"}, "spheres"));
         },
         "kugeln.obj", nullptr},
        {"fixed-missing", [](auto& m) { Remove(m, "lumvale.obj"); }, "lumvale.obj", nullptr},
        {"strip-missing", [](auto& m) { Remove(m, "bottom.bmp"); }, "bottom.bmp", nullptr},
        {"unbound-group",
         [&](auto& m) {
             Replace(m, "musicdisc.xml", descriptionWith(songs + fixedMeshes + materials));
         },
         "snow",
         [](const json& r) { EXPECT_TRUE(r["meshes"][0]["groups"][0]["material"].is_null()); }},
        {"texture-not-in-pool",
         [](auto& m) {
             Replace(m, "spheres.ini", discfixture::MaterialIni("spheres", "nothere.bmp"));
         },
         "nothere.bmp", nullptr},
        {"material-refused", [](auto& m) { Replace(m, "snow.ini", "[FileType]\nid=other\n"); },
         "snow.ini", [](const json& r) { EXPECT_EQ(r["materials"][0]["accepted"], false); }},
        {"image-undecodable", [](auto& m) { Replace(m, "flake.bmp", "not a picture at all"); },
         "flake.bmp", [](const json& r) { EXPECT_EQ(r["images"][0]["decoded"], false); }},
        {"indices-outside",
         [](auto& m) {
             Replace(m, "flockeB.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng b\nusemtl snow\nf 1 2 9\n");
         },
         "flockeB.obj", nullptr},
    };
    for (const Case& c : table) {
        auto members = CompleteDisc();
        c.Break(members);
        const std::string path = Archive(c.Name + ".zip", members);
        const auto run = programrun::Run({"--check", "--json", QString::fromStdString(path)});
        ASSERT_TRUE(run.Finished) << c.Name;
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        const json report = json::parse(run.Out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << c.Name << "\n" << run.Out;
        const std::string problems = Joined(report["problems"]);
        EXPECT_NE(problems.find(c.Expected), std::string::npos) << c.Name << ": " << problems;
        if (c.Also) {
            c.Also(report);
        }
    }
}

TEST(DiscCheck, MissingOrDamagedArchive) {
    const std::string absent = (Folder() / "absent.zip").string();
    auto run = programrun::Run({"--check", "--json", QString::fromStdString(absent)});
    EXPECT_EQ(run.ExitCode, 1);
    json report = json::parse(run.Out);
    EXPECT_EQ(report["archive_found"], false);
    EXPECT_EQ(report["description"], "missing");
    EXPECT_TRUE(report["tracks"].empty());
    EXPECT_NE(Joined(report["problems"]).find("absent.zip"), std::string::npos);

    const auto damaged = Folder() / "damaged.zip";
    testsupport::WriteFile(damaged, "PK\x03\x04 this is no archive");
    run = programrun::Run({"--check", "--json", QString::fromStdString(damaged.string())});
    EXPECT_EQ(run.ExitCode, 1);
    report = json::parse(run.Out);
    EXPECT_EQ(report["archive_found"], true);
    // One cause, one line: nothing about members missing from what is no archive.
    ASSERT_EQ(report["problems"].size(), 1u) << run.Out;
    EXPECT_NE(Joined(report["problems"]).find("damaged.zip\": not a readable zip archive"),
              std::string::npos);
    run = programrun::Run({"--check", QString::fromStdString(damaged.string())});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out.find("musicdisc.xml"), std::string::npos) << run.Out;
}

TEST(DiscCheck, UsageHelpAndVersion) {
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--json"}, QStringList{"a.zip", "b.zip"},
          QStringList{"--check", "--geometry"}}) {
        const auto run = programrun::Run(arguments);
        EXPECT_EQ(run.ExitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(run.Err.find("usage: musicdisc"), std::string::npos);
        EXPECT_TRUE(run.Out.empty());
    }
    auto run = programrun::Run({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("--check"), std::string::npos);
    run = programrun::Run({"--version"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.rfind("musicdisc ", 0), 0u);
}

TEST(DiscCheck, FloatsReadBackToTheSameSingle) {
    for (const float value : {0.2f, 0.9f, 1.0f / 3.0f, 1e-7f, 123456.78f, -0.0f, 3.4e38f}) {
        const std::string text = FloatValue(value).dump();
        EXPECT_EQ(std::stof(text), value) << text;
        EXPECT_LE(text.size(), 16u) << text;
    }
}
