// musicdisc --new over tracks the tests make: the folder checks clean and packs to the same
// bytes, the tracks keep the titles and artists they name themselves by and their tagged covers
// become their spheres' textures, a refusal leaves the folder as it was, every sphere of the ring
// is found from the start of the orbit, and in the window every sphere shows and a click on each
// plays its track.
#include "AppSupport.h"
#include "Commands.h"
#include "DiscCheck.h"
#include "DiscPictures.h"
#include "GLPanel.h"
#include "MainWindow.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "ModWriter.h"
#include "NewDisc.h"
#include "Orbit.h"
#include "Playback.h"
#include "ProgramRun.h"
#include "SoundWriter.h"
#include "TestSupport.h"
#include "TrackTags.h"
#include "WindowFixture.h"

#include <QLineF>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace fs = std::filesystem;
using appsupport::ProcessUntil;
using testsupport::TSoundTags;

namespace {

testsupport::TempDir& Folder() {
    static testsupport::TempDir dir;
    return dir;
}

// A track the test writes, and what the disc should say of it.
struct TTrack {
    std::string Path; // below the test's folder
    std::vector<std::uint8_t> Bytes;
    std::string Member;
    std::string Title;
    std::string Artist;
    std::int32_t Type = 0;
};

std::vector<std::int16_t> Tone(double frequency) {
    return testsupport::SineFrames(22050, 2, 11025, frequency, 8000);
}

std::vector<std::uint8_t> Sound(int format, double frequency, const TSoundTags& tags = {}) {
    const std::vector<std::uint8_t> bytes = testsupport::WriteSound(
        format, (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 22050, 2, Tone(frequency),
        tags);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

// Five tracks of every kind, two of them of the same name, with and without their own texts;
// the disc is made with --artist Anna.
std::vector<TTrack> FiveTracks(const std::string& set) {
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return {
        {set + "/夜の雪.xm", testsupport::MakeXmModule("Yoru no Yuki", "Mira Sól"), "夜の雪.xm",
         "Yoru no Yuki", "Mira Sól", 0},
        {set + "/a/intro.ogg", Sound(ogg, 330, {"Intro \"Dawn\"", "Anna's Band"}), "intro.ogg",
         "Intro “Dawn”", "Anna’s Band", 1},
        {set + "/b/intro.ogg", Sound(ogg, 440), "intro-2.ogg", "intro", "Anna", 1},
        {set + "/second wind.flac",
         Sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 550, {"Second Wind", ""}), "second wind.flac",
         "Second Wind", "Anna", 1},
        {set + "/Café au lait.mp3",
         Sound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 660, {"Café au lait", "Bérénice"}),
         "Café au lait.mp3", "Café au lait", "Bérénice", 1},
    };
}

// Many short tracks: modules with and without a title, Opus, WAV and MP3 streams without texts.
std::vector<TTrack> ManyTracks(const std::string& set, int count) {
    std::vector<TTrack> tracks;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        switch (i % 4) {
        case 0:
            tracks.push_back({set + "/tune " + number + ".mod",
                              testsupport::MakeModule(4, 1, "Tune no. " + number),
                              "tune " + number + ".mod", "Tune no. " + number, "", 0});
            break;
        case 1:
            tracks.push_back({set + "/untitled " + number + ".mod",
                              testsupport::MakeModule(4, 1, ""), "untitled " + number + ".mod",
                              "untitled " + number, "", 0});
            break;
        case 2:
            tracks.push_back({set + "/voice " + number + ".opus",
                              Sound(SF_FORMAT_OGG | SF_FORMAT_OPUS, 200 + 30 * i),
                              "voice " + number + ".opus", "voice " + number, "", 1});
            break;
        default:
            if (i % 8 == 3) {
                tracks.push_back({set + "/raw " + number + ".wav",
                                  Sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 30 * i),
                                  "raw " + number + ".wav", "raw " + number, "", 1});
            } else {
                tracks.push_back({set + "/plain " + number + ".mp3",
                                  Sound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 200 + 30 * i),
                                  "plain " + number + ".mp3", "plain " + number, "", 1});
            }
        }
    }
    return tracks;
}

QStringList Written(const std::vector<TTrack>& tracks) {
    QStringList paths;
    for (const TTrack& track : tracks) {
        const fs::path path = Folder() / track.Path;
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path, std::string(track.Bytes.begin(), track.Bytes.end()));
        paths << QString::fromStdString(path.string());
    }
    return paths;
}

programrun::Result New(const fs::path& folder, const QStringList& tracks,
                       const QStringList& more = {}) {
    return programrun::Run(QStringList{"--new", QString::fromStdString(folder.string())} + tracks +
                           more);
}

// The made folder holds the tracks and the disc's own members, checks with neither a problem
// nor a warning, and names the tracks as expected.
void ExpectCleanDisc(const fs::path& folder, const std::vector<TTrack>& tracks,
                     const std::string& title, const std::string& artist = {}) {
    std::set<std::string> expected;
    for (const std::string& name : MadeMemberNames(static_cast<int>(tracks.size()))) {
        expected.insert(name);
    }
    for (const TTrack& track : tracks) {
        expected.insert(track.Member);
    }
    EXPECT_EQ(testsupport::EntryNames(folder), expected);

    const TDiscCheck check = CheckDisc(folder.string(), false);
    for (const TProblem& problem : check.Problems) {
        ADD_FAILURE() << "problem: " << ProblemLine(problem);
    }
    for (const TProblem& warning : check.Warnings) {
        ADD_FAILURE() << "warning: " << ProblemLine(warning);
    }
    EXPECT_EQ(check.Title, title);
    // The disc's own texts, from its title and the artist every track names.
    const std::string named = artist.empty() ? title : title + " by " + artist;
    EXPECT_EQ(check.Greeting, named);
    EXPECT_EQ(check.Hint, artist.empty() ? title : artist + " - " + title);
    ASSERT_TRUE(check.Help.has_value());
    EXPECT_TRUE(check.Help->starts_with(named + "\n\nClick one of the spheres")) << *check.Help;
    EXPECT_TRUE(check.Help->ends_with(artist.empty() ? "\n\nHave fun!" : "\nHave fun,\n" + artist))
        << *check.Help;
    // A track without an artist has no artist attribute at all.
    EXPECT_EQ(testsupport::ReadFile(folder / "musicdisc.xml").find("artist=\"\""),
              std::string::npos);
    ASSERT_EQ(check.Tracks.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TTrackFacts& facts = check.Tracks[i];
        EXPECT_EQ(facts.Id, tracks[i].Member) << i;
        EXPECT_EQ(facts.Title, tracks[i].Title) << i;
        EXPECT_EQ(facts.Artist, tracks[i].Artist) << i;
        EXPECT_EQ(facts.Kind, tracks[i].Type) << i;
        EXPECT_TRUE(facts.Decodes) << i;
        EXPECT_EQ(testsupport::ReadFile(folder / facts.Id),
                  std::string(tracks[i].Bytes.begin(), tracks[i].Bytes.end()))
            << i;
    }
}

// The archive --pack writes of the folder.
std::string Packed(const fs::path& folder, const std::string& name) {
    const fs::path archive = Folder() / name;
    const programrun::Result packed =
        programrun::Run({"--pack", QString::fromStdString(folder.string()),
                         QString::fromStdString(archive.string())});
    EXPECT_EQ(packed.ExitCode, 0) << packed.Err;
    EXPECT_EQ(packed.Out.find("not packed"), std::string::npos) << packed.Out;
    return testsupport::ReadFile(archive);
}

// ---------------------------------------------------------------------------------------------
// Pointing at the spheres

constexpr int ViewWidth = 396;
constexpr int ViewHeight = 330;

// The sphere mesh of a made disc of count tracks, with the bounds the player picks by.
std::unique_ptr<TMesh> RingMesh(int count) {
    std::vector<TMadeTrack> tracks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        tracks[static_cast<std::size_t>(i)].Member = "t" + std::to_string(i) + ".mod";
    }
    for (const TMadeMember& member :
         MakeDiscMembers("Ring", std::move(tracks), {}, MadeStripGround())) {
        if (member.Name == "kugeln.obj") {
            auto mesh = std::make_unique<TMesh>();
            TMemoryStream stream;
            stream.Write(member.Bytes.data(), member.Bytes.size());
            stream.Seek(0);
            EXPECT_TRUE(mesh->LoadFromStream(stream));
            mesh->BuildInterleaved();
            CalcGroupBounds(*mesh);
            return mesh;
        }
    }
    return nullptr;
}

// Ticks at which the bobbing eye stands at its middle, top and bottom.
constexpr std::uint32_t Ticks[] = {0, 1571, 3142, 4712};

// The group the orbit at angle 0 picks with the pointer at (x, y), the same at every height of
// the bobbing eye and without turning the camera; -1 when none is.
int PickedAt(const TMesh& spheres, int x, int y, int width, int height) {
    int picked = -2;
    for (std::uint32_t tick : Ticks) {
        TOrbit orbit;
        TCamera camera;
        orbit.MouseMove(x, y, width);
        if (orbit.MouseOffset != 0) {
            return -1;
        }
        orbit.UpdateCamera(camera, &spheres, width, height, tick);
        int index = -1;
        for (std::int32_t g = 0; g < spheres.GroupCount; ++g) {
            if (spheres.Groups[static_cast<std::size_t>(g)].Name == orbit.PickedName) {
                index = g;
            }
        }
        if (picked != -2 && index != picked) {
            return -1;
        }
        picked = index;
    }
    return picked;
}

// For each sphere, a place of the pointer in the dead zone, between the rows where the zoom
// holds, that picks it at every height of the eye with its neighbours 3 pixels away, and how
// many such places there are.
std::vector<std::pair<QPoint, int>> RestingSpots(const TMesh& spheres, int width, int height) {
    std::vector<std::vector<QPoint>> spots(static_cast<std::size_t>(spheres.GroupCount));
    for (int y = 80; y <= 250; y += 2) {
        for (int x = width / 2 - 80; x <= width / 2 + 80; x += 2) {
            const int index = PickedAt(spheres, x, y, width, height);
            if (index >= 0 && PickedAt(spheres, x - 3, y, width, height) == index &&
                PickedAt(spheres, x + 3, y, width, height) == index &&
                PickedAt(spheres, x, y - 3, width, height) == index &&
                PickedAt(spheres, x, y + 3, width, height) == index) {
                spots[static_cast<std::size_t>(index)].push_back({x, y});
            }
        }
    }
    std::vector<std::pair<QPoint, int>> chosen;
    for (const std::vector<QPoint>& places : spots) {
        if (places.empty()) {
            chosen.push_back({QPoint(-1, -1), 0});
            continue;
        }
        QPointF mean;
        for (const QPoint& place : places) {
            mean += QPointF(place) / static_cast<double>(places.size());
        }
        const QPoint best =
            *std::min_element(places.begin(), places.end(), [&](const QPoint& a, const QPoint& b) {
                return QLineF(QPointF(a), mean).length() < QLineF(QPointF(b), mean).length();
            });
        chosen.push_back({best, static_cast<int>(places.size())});
    }
    return chosen;
}

float Distance(const TVector3f& a, const TVector3f& b) {
    const TVector3f d = VecSub(a, b);
    return std::sqrt(VecDot(d, d));
}

TVector3f Unit(const TVector3f& v) {
    return VecScale(v, 1 / std::sqrt(VecDot(v, v)));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(NewDisc, TracksOfEveryKindMakeADiscThatChecksCleanAndPacksTheSameTwice) {
    const std::vector<TTrack> tracks = FiveTracks("five");
    const QStringList paths = Written(tracks);
    const fs::path folder = Folder() / "winter ep";
    const programrun::Result made =
        New(folder, paths, {"--title", "Winter's \"EP\"", "--artist", "Anna"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(made.Err, "");
    for (const TTrack& track : tracks) {
        EXPECT_NE(made.Out.find(track.Member + ": " + track.Title + " by " + track.Artist),
                  std::string::npos)
            << made.Out;
    }
    ExpectCleanDisc(folder, tracks, "Winter’s “EP”");

    // The same folder packs to the same bytes, and so does a disc made again from the same
    // tracks.
    const std::string first = Packed(folder, "first.zip");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(Packed(folder, "second.zip"), first);
    const fs::path again = Folder() / "again" / "winter ep";
    fs::create_directories(again.parent_path());
    ASSERT_EQ(New(again, paths, {"--title", "Winter's \"EP\"", "--artist", "Anna"}).ExitCode, 0);
    EXPECT_EQ(Packed(again, "again.zip"), first);
}

TEST(NewDisc, TaggedTitlesArtistsAndCoversMakeTheDiscLookLikeItsMusic) {
    // A cover of two halves, red and blue, 300 x 200: its sphere's texture is 256 x 128.
    QImage halves(300, 200, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x)
            halves.setPixel(x, y, qRgb(0, 0, 255));
    const std::string png = testsupport::EncodeImage(halves, "PNG");
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(qRgb(0, 160, 0));
    const std::string jpeg = testsupport::EncodeImage(square, "JPG");
    auto tagged = [](std::vector<std::uint8_t> bytes, const std::string& title,
                     const std::string& artist, const std::string& picture) {
        TTagsToWrite tags{title, artist, "", 1, 1, {picture.begin(), picture.end()}};
        const auto file = RetagFile(bytes, tags);
        EXPECT_TRUE(file);
        return file ? file->Bytes : bytes;
    };
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const std::vector<TTrack> tracks = {
        {"covers/a.ogg", tagged(Sound(ogg, 330), "Ünder Cover", "Pàinter", png), "a.ogg",
         "Ünder Cover", "Pàinter", 1},
        {"covers/b.mp3",
         tagged(Sound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 440), "Green", "", jpeg), "b.mp3",
         "Green", "", 1},
        {"covers/c.flac",
         tagged(Sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 550), "Smudge", "Ink", "not a picture"),
         "c.flac", "Smudge", "Ink", 1},
    };
    const fs::path folder = Folder() / "covers disc";
    const programrun::Result made = New(folder, Written(tracks));
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_NE(made.Err.find("c.flac\": its cover picture does not decode"), std::string::npos)
        << made.Err;
    ExpectCleanDisc(folder, tracks, "covers disc");

    auto texture = [&](const char* name) {
        const std::string bytes = testsupport::ReadFile(folder / name);
        return QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    };
    const QImage first = texture("sphere1.png");
    EXPECT_EQ(first.size(), QSize(256, 128));
    EXPECT_EQ(first.pixel(10, 64), qRgb(255, 0, 0));
    EXPECT_EQ(first.pixel(245, 64), qRgb(0, 0, 255));
    const QImage second = texture("sphere2.png");
    EXPECT_EQ(second.size(), QSize(64, 64));
    EXPECT_LT(std::abs(qGreen(second.pixel(32, 32)) - 160), 8);
    EXPECT_LT(qRed(second.pixel(32, 32)) + qBlue(second.pixel(32, 32)), 16);
    // The undecodable picture leaves the generated pattern.
    EXPECT_EQ(testsupport::ReadFile(folder / "sphere3.png"), EncodePng(SphereTexture(2, 3), false));
}

TEST(NewDisc, OneTrackAndSixteenTracks) {
    // One untitled module into an empty folder, named after it.
    const std::vector<TTrack> one = {
        {"one/loop.mod", testsupport::MakeModule(4, 1, ""), "loop.mod", "loop", "", 0}};
    const fs::path single = Folder() / "Ein Stück";
    fs::create_directory(single);
    const programrun::Result made = New(single.string() + "/", Written(one));
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_NE(made.Out.find("1 track names no artist"), std::string::npos) << made.Out;
    ExpectCleanDisc(single, one, "Ein Stück");
    // The same track with --artist: the disc is that artist's.
    std::vector<TTrack> anna = one;
    anna[0].Artist = "Anna";
    const fs::path annas = Folder() / "annas";
    ASSERT_EQ(New(annas, Written(anna), {"--artist", "Anna"}).ExitCode, 0);
    ExpectCleanDisc(annas, anna, "annas", "Anna");

    const std::vector<TTrack> many = ManyTracks("many", 16);
    const fs::path sixteen = Folder() / "sixteen";
    ASSERT_EQ(New(sixteen, Written(many)).ExitCode, 0);
    ExpectCleanDisc(sixteen, many, "sixteen");
}

// A module of several subsongs plays its first: the listing says so, and the disc checks with
// the one warning that names the others.
TEST(NewDisc, AModuleOfSubsongsIsListedAsItPlays) {
    const std::vector<TTrack> songs = {
        {"songs/songs.mod", testsupport::MakeTwoSongModule(8), "songs.mod", "test module", "", 0}};
    const fs::path folder = Folder() / "subsongs";
    const programrun::Result made = New(folder, Written(songs));
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_NE(made.Out.find("  1  songs.mod: test module (0:01; the first of 2 subsongs, the only "
                            "one that plays)\n"),
              std::string::npos)
        << made.Out;
    const auto checked = programrun::Run({"--check", QString::fromStdString(folder.string())});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Out;
    EXPECT_NE(checked.Out.find("warnings: 1\n  track 1 \"songs.mod\": the module holds 2 subsongs; "
                               "the player plays the first (0:01) to its end and not the others: "
                               "2 (0:01)\n"),
              std::string::npos)
        << checked.Out;
}

TEST(NewDisc, RefusalsWriteNothingAndLeaveTheFolderAsItWas) {
    const QStringList good = Written(ManyTracks("refusals", 2));
    const fs::path dir = Folder() / "refused";
    fs::create_directories(dir / "full");
    testsupport::WriteFile(dir / "full" / "notes.txt", "mine");
    fs::create_directories(dir / "hidden");
    testsupport::WriteFile(dir / "hidden" / ".keep", "");
    testsupport::WriteFile(dir / "a file", "mine");
    testsupport::WriteFile(dir / "material.ini", "[FileType]\nid=material\nversion=1.0\n");
    const QString textFile = QString::fromStdString((dir / "material.ini").string());
    // An Ogg stream cut off after its first page: the engine's decoder cannot open it.
    const std::vector<std::uint8_t> ogg = Sound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 330);
    testsupport::WriteFile(dir / "cut.ogg", std::string(ogg.begin(), ogg.begin() + 64));
    const QString cut = QString::fromStdString((dir / "cut.ogg").string());
    // Data that passes a decoder's probe but decodes to no music: refused by name, in one line
    // each, with nothing from the decoders beside it.
    const std::vector<std::uint8_t> level = testsupport::MakeLevelLikeModule();
    testsupport::WriteFile(dir / "level04.hlv", std::string(level.begin(), level.end()));
    const std::vector<std::uint8_t> frames = testsupport::MakeFailingMpegFrames(20);
    testsupport::WriteFile(dir / "conv07.ind", std::string(frames.begin(), frames.end()));
    const QString levelFile = QString::fromStdString((dir / "level04.hlv").string());
    const QString dataFile = QString::fromStdString((dir / "conv07.ind").string());
    const QString missing = QString::fromStdString((dir / "missing.ogg").string());
    const QString folderTrack = QString::fromStdString((dir / "full").string());
    QStringList seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen << good[i % 2];
    }
    auto path = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    struct Case {
        const char* Name;
        QStringList Arguments;
        int Status;
        std::string Says;  // in the refusal
        std::size_t Lines; // of the refusal; 0 where the usage follows it
    };
    const Case cases[] = {
        {"a folder with a file", QStringList{"--new", path("full")} + good, 1, "not empty", 1},
        {"a folder with a hidden file", QStringList{"--new", path("hidden")} + good, 1, "not empty",
         1},
        {"a file in the folder's place", QStringList{"--new", path("a file")} + good, 1,
         "not a folder", 1},
        {"a folder that cannot be made", QStringList{"--new", path("no/such")} + good, 1,
         "does not exist", 1},
        {"a file that is not a track", QStringList{"--new", path("new")} << good[0] << textFile, 1,
         "\"" + textFile.toStdString() + "\": not a track", 2},
        {"a track the engine cannot decode", QStringList{"--new", path("new")} << cut << good[1], 1,
         "\"" + cut.toStdString() + "\": not a track", 2},
        {"a level file taken for a module",
         QStringList{"--new", path("new")} << good[0] << levelFile, 1,
         "\"" + levelFile.toStdString() + "\": a module with nothing to play", 2},
        {"data taken for MPEG audio", QStringList{"--new", path("new")} << dataFile << good[1], 1,
         "\"" + dataFile.toStdString() + "\": a stream that decodes to silence only", 2},
        {"a track that is missing", QStringList{"--new", path("new")} << missing << good[1], 1,
         "\"" + missing.toStdString() + "\": no such file", 2},
        {"a folder for a track", QStringList{"--new", path("new")} << folderTrack, 1, "not a file",
         2},
        {"seventeen tracks", QStringList{"--new", path("new")} + seventeen, 1, "at most 16", 1},
        {"no track", QStringList{"--new", path("new")}, 2, "needs a folder and at least one", 0},
        {"a title without its text", QStringList{"--new", path("new")} << good[0] << "--title", 2,
         "--title needs a text", 0},
        {"--new with --force", QStringList{"--new", "--force", path("new")} << good[0], 2,
         "--force", 0},
    };
    const std::string before = testsupport::ReadFile(dir / "full" / "notes.txt");
    for (const Case& test : cases) {
        const programrun::Result result = programrun::Run(test.Arguments);
        EXPECT_EQ(result.ExitCode, test.Status) << test.Name;
        EXPECT_NE(result.Err.find(test.Says), std::string::npos) << test.Name << ": " << result.Err;
        EXPECT_EQ(result.Out, "") << test.Name;
        if (test.Lines > 0) {
            EXPECT_EQ(
                static_cast<std::size_t>(std::count(result.Err.begin(), result.Err.end(), '\n')),
                test.Lines)
                << test.Name << ": " << result.Err;
        }
        EXPECT_EQ(testsupport::EntryNames(dir),
                  (std::set<std::string>{"a file", "conv07.ind", "cut.ogg", "full", "hidden",
                                         "level04.hlv", "material.ini"}))
            << test.Name;
        EXPECT_EQ(testsupport::EntryNames(dir / "full"), std::set<std::string>{"notes.txt"})
            << test.Name;
        EXPECT_EQ(testsupport::EntryNames(dir / "hidden"), std::set<std::string>{".keep"})
            << test.Name;
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "full" / "notes.txt"), before);
    EXPECT_EQ(testsupport::ReadFile(dir / "a file"), "mine");
}

// ---------------------------------------------------------------------------------------------
// Adding tracks to a made disc

TEST(AddToDisc, AddedTracksMakeTheDiscThatNewMakesOfThemAll) {
    std::vector<TTrack> tracks = ManyTracks("add", 3);
    for (TTrack& track : tracks) {
        track.Artist = "Anna";
    }
    const QStringList paths = Written(tracks);
    const fs::path added = Folder() / "added";
    ASSERT_EQ(New(added, paths.mid(0, 2), {"--title", "Winter", "--artist", "Anna"}).ExitCode, 0);
    // A new title too: the lettering is made anew.
    const programrun::Result result =
        programrun::Run({"--add", QString::fromStdString(added.string()), paths[2], "--title",
                         "Spring", "--artist", "Anna"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(result.Out, "added 1 track to the disc \"Spring\" in " + added.string() +
                              ":\n  3  voice 3.opus: voice 3 by Anna (0:00)\nplay it: musicdisc " +
                              added.string() + "\n");
    ExpectCleanDisc(added, tracks, "Spring", "Anna");
    const fs::path made = Folder() / "made whole";
    ASSERT_EQ(New(made, paths, {"--title", "Spring", "--artist", "Anna"}).ExitCode, 0);
    EXPECT_EQ(Packed(added, "added.zip"), Packed(made, "made whole.zip"));
}

TEST(AddToDisc, WhatTheAuthorChangedIsKeptAndSaidSo) {
    const std::vector<TTrack> tracks = ManyTracks("kept", 3);
    const QStringList paths = Written(tracks);
    const fs::path folder = Folder() / "authored";
    ASSERT_EQ(New(folder, paths.mid(0, 2), {"--title", "Winter"}).ExitCode, 0);
    // The author's own picture for the first sphere and greeting in the description.
    const std::string own = testsupport::ReadFile(folder / "sphere2.png");
    testsupport::WriteFile(folder / "sphere1.png", own);
    std::string description = testsupport::ReadFile(folder / "musicdisc.xml");
    description.replace(description.find("greeting=\"Winter\""), 17, "greeting=\"Hello\"");
    testsupport::WriteFile(folder / "musicdisc.xml", description);

    const programrun::Result result =
        programrun::Run({"--add", QString::fromStdString(folder.string()), paths[2]});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(result.Out.find("\nkept sphere1.png: changed since --new made it, so it is not "
                              "remade\n"),
              std::string::npos)
        << result.Out;
    EXPECT_NE(result.Out.find("\nmusicdisc.xml: changed since --new made it; the new tracks, "
                              "their pictures and materials are added to its lists, the rest is "
                              "left as it is\n"),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(testsupport::ReadFile(folder / "sphere1.png"), own);
    // The untouched second sphere takes its colour among three.
    EXPECT_NE(testsupport::ReadFile(folder / "sphere2.png"), own);
    const TDiscCheck check = CheckDisc(folder.string(), false);
    for (const TProblem& problem : check.Problems) {
        ADD_FAILURE() << "problem: " << ProblemLine(problem);
    }
    EXPECT_EQ(check.Greeting, "Hello");
    ASSERT_EQ(check.Tracks.size(), 3u);
    EXPECT_EQ(check.Tracks[2].Id, "voice 3.opus");
    EXPECT_TRUE(check.Tracks[2].Decodes);
    EXPECT_EQ(check.Images.size(), 6u); // three spheres, logo, flake, strip
}

TEST(AddToDisc, RefusalsWriteNothing) {
    const QStringList good = Written(ManyTracks("add refusals", 2));
    const fs::path disc = Folder() / "add refused";
    ASSERT_EQ(New(disc, good).ExitCode, 0);
    const fs::path plain = Folder() / "plain folder";
    fs::create_directories(plain);
    testsupport::WriteFile(plain / "notes.txt", "mine");
    testsupport::WriteFile(Folder() / "add refusals" / "text.ogg", "not a track");
    const QString text = QString::fromStdString((Folder() / "add refusals" / "text.ogg").string());
    QStringList fifteen;
    for (int i = 0; i < 15; ++i) {
        fifteen << good[i % 2];
    }
    const QString discPath = QString::fromStdString(disc.string());
    const struct {
        const char* Name;
        QStringList Arguments;
        std::string Says;
    } cases[] = {
        {"a folder that holds no disc",
         {"--add", QString::fromStdString(plain.string()), good[0]},
         "holds no musicdisc.xml"},
        {"a file that is not a track", {"--add", discPath, good[0], text}, "not a track"},
        {"seventeen tracks in all", QStringList{"--add", discPath} + fifteen, "at most 16"},
    };
    const std::set<std::string> names = testsupport::EntryNames(disc);
    const std::string description = testsupport::ReadFile(disc / "musicdisc.xml");
    for (const auto& test : cases) {
        const programrun::Result result = programrun::Run(test.Arguments);
        EXPECT_EQ(result.ExitCode, 1) << test.Name;
        EXPECT_NE(result.Err.find(test.Says), std::string::npos) << test.Name << ": " << result.Err;
        EXPECT_EQ(result.Out, "") << test.Name;
        EXPECT_EQ(testsupport::EntryNames(disc), names) << test.Name;
        EXPECT_EQ(testsupport::ReadFile(disc / "musicdisc.xml"), description) << test.Name;
        EXPECT_EQ(testsupport::EntryNames(plain), std::set<std::string>{"notes.txt"}) << test.Name;
    }
}

TEST(NewDiscRing, EverySphereIsFoundFromTheStartOfTheOrbitAndZoomedToInTheClear) {
    for (int count = 1; count <= 16; ++count) {
        const std::unique_ptr<TMesh> spheres = RingMesh(count);
        ASSERT_NE(spheres, nullptr);
        ASSERT_EQ(spheres->GroupCount, count);
        const auto spots = RestingSpots(*spheres, ViewWidth, ViewHeight);
        for (int i = 0; i < count; ++i) {
            // A target of at least a few pixels each way, wherever the eye bobs.
            EXPECT_GE(spots[static_cast<std::size_t>(i)].second, 9)
                << count << " spheres, sphere " << i;
            const QPoint spot = spots[static_cast<std::size_t>(i)].first;
            if (spot.x() < 0) {
                continue;
            }
            // Resting there zooms to the sphere; the camera then stands outside every sphere,
            // with none between it and the one it looks at.
            TOrbit orbit;
            TCamera camera;
            orbit.MouseMove(spot.x(), spot.y(), ViewWidth);
            for (int frame = 0; frame < 14; ++frame) {
                orbit.UpdateCamera(camera, spheres.get(), ViewWidth, ViewHeight, 1000);
            }
            ASSERT_EQ(orbit.ZoomFrame, 11) << count << " spheres, sphere " << i;
            const TWaveFrontObj& target = spheres->Groups[static_cast<std::size_t>(i)];
            EXPECT_EQ(orbit.PickedName, target.Name);
            const float toTarget = Distance(camera.Eye, target.Center);
            EXPECT_GT(toTarget, 3.5 * target.Radius) << count << " spheres, sphere " << i;
            for (const TWaveFrontObj& other : spheres->Groups) {
                if (&other == &target) {
                    continue;
                }
                EXPECT_GT(Distance(camera.Eye, other.Center), other.Radius + 1);
                // The nearest point of the line of sight to the other sphere's centre.
                const TVector3f sight = VecSub(target.Center, camera.Eye);
                const float along = std::clamp(VecDot(VecSub(other.Center, camera.Eye), sight) /
                                                   VecDot(sight, sight),
                                               0.0f, 1.0f);
                const TVector3f nearest = VecAdd(camera.Eye, VecScale(sight, along));
                EXPECT_GT(Distance(nearest, other.Center), other.Radius)
                    << count << " spheres: sphere " << other.Name << " hides " << target.Name;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// In the window

class NewDiscWindow : public windowkit::TWindowTest, public ::testing::WithParamInterface<int> {};

// Where a point of the scene lies in the view, as the camera projects it.
QPointF Projected(const TCamera& camera, const TVector3f& point, int width, int height) {
    const TVector3f forward = Unit(VecSub(camera.Target, camera.Eye));
    const TVector3f right = Unit(VecCross(forward, {0, 1, 0}));
    const TVector3f up = VecCross(right, forward);
    const TVector3f offset = VecSub(point, camera.Eye);
    const double depth = VecDot(offset, forward);
    const double half = std::tan(camera.Fov / 2 * M_PI / 180);
    const double x = VecDot(offset, right) / depth / (half * camera.Aspect);
    const double y = VecDot(offset, up) / depth / half;
    return {(x + 1) / 2 * width, (1 - y) / 2 * height};
}

// The hue of the pixel, 0..1, and its saturation.
std::pair<double, double> HueOf(QRgb pixel) {
    const QColor colour(pixel);
    return {colour.hsvHueF() < 0 ? 0 : colour.hsvHueF(), colour.hsvSaturationF()};
}

double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

TEST_P(NewDiscWindow, ShowsEverySphereAndAClickOnEachPlaysItsTrack) {
    const int count = GetParam();
    const std::vector<TTrack> tracks =
        count == 5 ? FiveTracks("window5") : ManyTracks("window" + std::to_string(count), count);
    const fs::path folder = Folder() / ("window disc " + std::to_string(count));
    ASSERT_EQ(New(folder, Written(tracks), {"--artist", "Anna"}).ExitCode, 0);

    TMainWindow form(folder.string());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, windowkit::TPlace::BottomLeft, 5);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    const int width = form.View->width(), height = form.View->height();
    const TMesh& spheres = *form.Session().Disc().SphereMesh;
    ASSERT_EQ(spheres.GroupCount, count);

    // Seen from the start of the orbit, each sphere shows its own colour around its centre. The
    // snow passes in front, pale: over three pictures most of what keeps its colour shows the
    // sphere's own hue, nearer to it than to any other sphere's.
    std::vector<std::vector<double>> hues(static_cast<std::size_t>(count));
    for (int picture = 0; picture < 3; ++picture) {
        appsupport::ProcessFor(std::chrono::milliseconds(300));
        const QImage view = windowkit::ViewPicture(form).convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < count; ++i) {
            const TWaveFrontObj& group = spheres.Groups[static_cast<std::size_t>(i)];
            const QPointF centre = Projected(*form.Camera, group.Center, width, height);
            const double across = group.Radius / Distance(form.Camera->Eye, group.Center) /
                                  std::tan(M_PI / 6) * height / 2; // its radius in pixels
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -4; dx <= 4; ++dx) {
                    const QPoint at = (centre + QPointF(dx, dy) * across / 8).toPoint();
                    const auto [hue, saturation] = HueOf(view.pixel(at));
                    if (view.valid(at) && saturation > 0.3) {
                        hues[static_cast<std::size_t>(i)].push_back(hue);
                    }
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        int own = 0;
        for (double hue : hues[static_cast<std::size_t>(i)]) {
            int nearest = 0;
            for (int j = 1; j < count; ++j) {
                if (HueDistance(hue, SphereHue(j, count)) <
                    HueDistance(hue, SphereHue(nearest, count))) {
                    nearest = j;
                }
            }
            own += nearest == i ? 1 : 0;
        }
        const std::size_t seen = hues[static_cast<std::size_t>(i)].size();
        EXPECT_GE(seen, 60u) << "sphere " << i;
        EXPECT_GT(2 * own, static_cast<int>(seen))
            << "sphere " << i << ": " << own << " of " << seen;
    }

    // Resting on each sphere flies to it and names its track; a click plays it.
    const auto spots = RestingSpots(spheres, width, height);
    for (int i = 0; i < count; ++i) {
        const QPoint spot = spots[static_cast<std::size_t>(i)].first;
        ASSERT_GE(spot.x(), 0) << "sphere " << i;
        QTest::mouseMove(form.View, spot);
        ASSERT_TRUE(ProcessUntil([&] { return form.Orbit.ZoomFrame == 11; })) << "sphere " << i;
        EXPECT_EQ(form.Orbit.PickedName, "kugel" + std::to_string(i + 1));
        EXPECT_EQ(form.Orbit.OrbitAngle, 0.0f);
        const TTrack& track = tracks[static_cast<std::size_t>(i)];
        EXPECT_EQ(form.StatusText->text().toStdString(),
                  "play: " + (track.Artist.empty() ? std::string("Anna") : track.Artist) + " - " +
                      track.Title);
        QTest::mousePress(form.View, Qt::LeftButton, {}, spot);
        QTest::mouseRelease(form.View, Qt::LeftButton, {}, spot);
        EXPECT_TRUE(form.Session().Playback().Playing) << "sphere " << i;
        EXPECT_EQ(form.Session().Playback().CurrentTrack, i);
        // Stopped again, so that no track plays on into the next one's click.
        form.Session().Execute(TCommand::Stop);
        QTest::mouseMove(form.View, QPoint(spot.x(), 20));
        ASSERT_TRUE(ProcessUntil([&] { return !form.Orbit.Zooming; })) << "sphere " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, NewDiscWindow, ::testing::Values(1, 5, 16));
