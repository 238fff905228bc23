// Loading a disc from real zip archives: title, song lists, images, materials, meshes, the
// fixed members and the descriptions it refuses.
#include "Disc.h"
#include "DiscFixture.h"

#include <gtest/gtest.h>

using discfixture::Description;
using discfixture::List;
using discfixture::Song;
using testsupport::ZipMember;

namespace {

// One disc loaded from an archive written for the test.
struct LoadedDisc {
    // Declared before Disc, so it is built first and destroyed last: the folder object outlives
    // the disc loaded from it.
    testsupport::TempDir Dir;
    TDisc Disc;
    // These three references alias parts of Disc, so Disc must be declared above them. They let
    // the tests write disc.Playback instead of disc.Disc.Playback.
    TPlayback& Playback = Disc.Playback;
    TImagePool& ImagePool = Disc.ImagePool;
    TScene& Scene = Disc.Scene;

    // Loading runs in the constructor, so a test has the result as soon as the object exists. The
    // write is checked with EXPECT because a fatal gtest assertion returns a void expression,
    // which a constructor does not allow.
    explicit LoadedDisc(const std::vector<ZipMember>& members) {
        const auto archive = Dir / "disc.zip";
        EXPECT_TRUE(testsupport::WriteZip(archive, members));
        // The source has to be added before Load, which takes the description and the members from
        // it.
        Disc.Resource.AddSource(archive.string());
        Disc.Load();
    }

    // Puts the problems on one line each, in the order they were recorded. Comparing this text
    // with a literal checks number, order and wording at once; a disc without problems gives the
    // empty string.
    std::string Problems() const {
        std::string text;
        for (const TProblem& problem : Disc.Problems) {
            text += ProblemLine(problem) + "\n";
        }
        return text;
    }
};

// The fields are id, title, artist, time and type. The type is text, so a test can also write one
// that is not a number.
const Song First{"one.wav", "First Light", "Someone", "4:12", "1"};
const Song Second{"two.wav", "Second Wind", "Someone Else", "3:30", "1"};

} // namespace

// Three songs are listed but two.wav is left out of the archive, so the middle track fails while
// its neighbours load.
TEST(Disc, TitleAndOneSongListWithAMissingMember) {
    const std::string one = "RIFF-one-bytes";
    LoadedDisc disc({
        {"musicdisc.xml",
         Description("Lumvale X-mas EP 2k+4",
                     {{"songlist", {}, {First, Second, {"three.mod", "T", "A", "5:40", "0"}}}})},
        {"one.wav", one},
        {"three.mod", "x"},
    });
    EXPECT_EQ(disc.Disc.Title, "Lumvale X-mas EP 2k+4");
    EXPECT_EQ(disc.Disc.Description, TDescriptionState::Ok);
    // Both checks are fatal because the lines below index Tracks up to 2.
    ASSERT_EQ(disc.Playback.TrackCount, 3);
    ASSERT_EQ(disc.Playback.Tracks.size(), 3u);

    const TSongInfo& first = disc.Playback.Tracks[0];
    EXPECT_EQ(first.Id, "one.wav");
    EXPECT_EQ(first.Title, "First Light");
    EXPECT_EQ(first.Artist, "Someone");
    EXPECT_EQ(first.Time, "4:12");
    EXPECT_EQ(first.Kind, 1);
    EXPECT_TRUE(first.Loaded);
    // The 14 bytes of the member must arrive unchanged, with DataSize equal to the length of Data.
    EXPECT_EQ(first.DataSize, static_cast<std::int32_t>(one.size()));
    EXPECT_EQ(std::string(first.Data.begin(), first.Data.end()), one);

    // The missing member keeps its texts but is not loaded.
    const TSongInfo& second = disc.Playback.Tracks[1];
    EXPECT_EQ(second.Title, "Second Wind");
    EXPECT_EQ(second.Time, "3:30");
    EXPECT_FALSE(second.Loaded);
    EXPECT_EQ(second.DataSize, 0);
    EXPECT_TRUE(second.Data.empty());

    // A member shorter than the one before it gives exactly its own bytes.
    const TSongInfo& third = disc.Playback.Tracks[2];
    EXPECT_EQ(third.Kind, 0);
    EXPECT_EQ(third.DataSize, 1);
    // Problem lines count tracks from 1, so Tracks[1] is "track 2". This is the whole list:
    // loading does not complain that the bytes of one.wav and three.mod are no real music.
    EXPECT_EQ(disc.Problems(), "track 2 \"two.wav\": member missing from the archive\n");
}

// The lists hold two songs and one song. A count of 1 rather than 3 shows that the later list
// replaces the earlier one instead of adding to it.
TEST(Disc, SecondSongListReplacesTheFirst) {
    LoadedDisc disc({
        {"musicdisc.xml",
         Description("T", {{"songlist", {}, {First, Second}}, {"songlist", {}, {Second}}})},
        {"one.wav", "1"},
        {"two.wav", "22"},
    });
    ASSERT_EQ(disc.Playback.TrackCount, 1);
    ASSERT_EQ(disc.Playback.Tracks.size(), 1u);
    EXPECT_EQ(disc.Playback.Tracks[0].Id, "two.wav");
    EXPECT_EQ(disc.Playback.Tracks[0].DataSize, 2);
}

TEST(Disc, RefusedDescriptionsLoadNothing) {
    // A valid description from which two of the cases below are cut, so that the cut is their one
    // difference from a good one.
    const std::string good =
        Description("T", {{"songlist", {}, {First}}, {"meshlist", {"kugeln.obj"}, {}}});
    // "no prolog" drops the text up to the first newline. "garbage" needs its length of 11 spelled
    // out, because it begins with a zero byte that would otherwise end the literal.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"root differing in case", Description("T", {{"songlist", {}, {First}}}, "MusicDisc")},
        {"other root", Description("T", {{"songlist", {}, {First}}}, "disc")},
        {"no prolog", good.substr(good.find('\n') + 1)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"garbage", std::string("\x00\xff\x10 not xml", 11)},
        {"empty", ""},
    };
    for (const auto& [what, text] : table) {
        // The song and the mesh are really in the archive, so an empty disc can come from nothing
        // but the refused description.
        LoadedDisc disc({{"musicdisc.xml", text},
                         {"one.wav", "1"},
                         {"kugeln.obj", discfixture::TetrahedraObj({"s"}, "")}});
        EXPECT_EQ(disc.Disc.Description, TDescriptionState::Invalid) << what;
        EXPECT_EQ(disc.Disc.Title, "") << what;
        EXPECT_EQ(disc.Playback.TrackCount, 0) << what;
        EXPECT_EQ(disc.Scene.FindMesh("kugeln.obj"), nullptr) << what;
    }
}

TEST(Disc, MissingDescriptionLoadsNothingSilently) {
    LoadedDisc disc(std::vector<ZipMember>{{"one.wav", "1"}});
    EXPECT_EQ(disc.Disc.Description, TDescriptionState::Missing);
    EXPECT_EQ(disc.Playback.TrackCount, 0);
}

TEST(Disc, WithoutTitleOrSongListTitleIsEmptyAndNoTracks) {
    // The title "-" reaches the disc as an empty title. The list named "other" is passed over
    // without a problem.
    LoadedDisc disc({{"musicdisc.xml", Description("-", {{"other", {"x"}, {}}})}});
    EXPECT_EQ(disc.Disc.Description, TDescriptionState::Ok);
    EXPECT_EQ(disc.Disc.Title, "");
    EXPECT_EQ(disc.Playback.TrackCount, 0);
    EXPECT_TRUE(disc.Playback.Tracks.empty());
    EXPECT_TRUE(disc.Disc.Problems.empty());
}

// A type that is no integer gives Kind -1 but does not stop the loading: the track's bytes are
// read, and so are the songs, material and mesh that follow.
TEST(Disc, BadTypeGivesKindMinusOneAndLoadingGoesOn) {
    Song missingType = First;
    missingType.Type = "-";
    Song wordType = Second;
    wordType.Type = "stream";
    LoadedDisc disc({
        {"musicdisc.xml",
         Description("T",
                     {{"songlist", {}, {missingType, wordType, {"three.mod", "", "", "", "0"}}},
                      {"materiallist", {"spheres.ini"}, {}},
                      {"meshlist", {"kugeln.obj"}, {}}})},
        {"one.wav", "1"},
        {"two.wav", "22"},
        {"three.mod", "333"},
        {"spheres.ini", discfixture::MaterialIni("spheres")},
        {"kugeln.obj", discfixture::TetrahedraObj({"s0", "s1", "s2"}, "spheres")},
    });
    ASSERT_EQ(disc.Playback.TrackCount, 3);
    EXPECT_EQ(disc.Playback.Tracks[0].Kind, -1);
    EXPECT_TRUE(disc.Playback.Tracks[0].Loaded);
    EXPECT_EQ(disc.Playback.Tracks[1].Kind, -1);
    EXPECT_TRUE(disc.Playback.Tracks[1].Loaded);
    EXPECT_EQ(disc.Playback.Tracks[2].Kind, 0);
    EXPECT_EQ(disc.Playback.Tracks[2].DataSize, 3);
    EXPECT_NE(disc.Scene.FindMesh("kugeln.obj"), nullptr);
    // The "-" set above shows up here as an empty type, while the word is quoted as written.
    EXPECT_EQ(disc.Problems(),
              "track 1 \"one.wav\": type \"\" is not an integer; the track plays nothing\n"
              "track 2 \"two.wav\": type \"stream\" is not an integer; the track plays nothing\n");
}

// Binding happens while a mesh loads and is not made up for later. The same two lists are tried in
// both orders.
TEST(Disc, MaterialsBindOnlyToMeshesListedAfterThem) {
    const auto obj = discfixture::TetrahedraObj({"s0"}, "spheres");
    for (const bool materialsFirst : {true, false}) {
        const List materials{"materiallist", {"spheres.ini"}, {}};
        const List meshes{"meshlist", {"kugeln.obj"}, {}};
        LoadedDisc disc({
            {"musicdisc.xml",
             Description("T", materialsFirst ? std::vector<List>{materials, meshes}
                                             : std::vector<List>{meshes, materials})},
            {"spheres.ini", discfixture::MaterialIni("spheres")},
            {"kugeln.obj", obj},
        });
        TMesh* mesh = disc.Scene.FindMesh("kugeln.obj");
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GroupCount, 1);
        ASSERT_EQ(disc.Scene.MaterialCount, 1);
        // In the second pass the material is loaded too, as the count of 1 shows, yet the group's
        // pointer stays null because the mesh came first.
        EXPECT_EQ(mesh->Groups[0].Material,
                  materialsFirst ? disc.Scene.Materials[0].get() : nullptr);
    }
}

// Two image lists stand around the other lists. Unlike song lists they add up: both a.bmp and
// b.bmp end up in the pool.
TEST(Disc, ImagesMaterialsAndMeshesLoadInOrderAndMissingOnesAreNamed) {
    LoadedDisc disc({
        {"musicdisc.xml", Description("T", {{"imagelist", {"a.bmp", "gone.bmp", "junk.bmp"}, {}},
                                            {"materiallist", {"m.ini", "gone.ini"}, {}},
                                            {"meshlist", {"x.obj", "gone.obj"}, {}},
                                            {"imagelist", {"b.bmp"}, {}}})},
        {"a.bmp", discfixture::BmpBytes(4, 2)},
        {"b.bmp", discfixture::BmpBytes(2, 2)},
        {"junk.bmp", "not a picture"},
        {"m.ini", discfixture::MaterialIni("m")},
        {"x.obj", discfixture::TetrahedraObj({"g"}, "m")},
    });
    ASSERT_NE(disc.ImagePool.Find("a.bmp"), nullptr);
    EXPECT_NE(disc.ImagePool.Find("b.bmp"), nullptr);
    EXPECT_EQ(disc.ImagePool.Find("gone.bmp"), nullptr);
    EXPECT_EQ(disc.Scene.MaterialCount, 1);
    EXPECT_EQ(disc.Scene.MeshCount, 1);
    // A listed image keeps its entry even when it cannot be loaded, so b.bmp is at index 3 after
    // a.bmp, gone.bmp and junk.bmp.
    ASSERT_EQ(disc.Disc.ListedImages.size(), 4u);
    EXPECT_TRUE(disc.Disc.ListedImages[0].Loaded);
    EXPECT_FALSE(disc.Disc.ListedImages[1].Loaded);
    EXPECT_EQ(disc.Disc.ListedImages[3].Id, "b.bmp");
    // In document order, each naming its entry.
    EXPECT_EQ(disc.Problems(), "image \"gone.bmp\": member missing from the archive\n"
                               "material \"gone.ini\": member missing from the archive\n"
                               "mesh \"gone.obj\": member missing from the archive\n");
}

TEST(Disc, FixedMembersAreFoundByNameWhateverTheDescription) {
    // A complete disc gives every fixed member; without a description the meshes are absent but
    // the picture strip is still loaded by its name.
    LoadedDisc complete(discfixture::CompleteDisc());
    // These comparisons would also hold if both sides were null, so the loop below checks that the
    // meshes exist.
    EXPECT_EQ(complete.Disc.FlakeMeshA, complete.Scene.FindMesh("flockeA.obj"));
    EXPECT_EQ(complete.Disc.FlakeMeshB, complete.Scene.FindMesh("flockeB.obj"));
    EXPECT_EQ(complete.Disc.LogoMesh, complete.Scene.FindMesh("lumvale.obj"));
    EXPECT_EQ(complete.Disc.SphereMesh, complete.Scene.FindMesh("kugeln.obj"));
    for (const TMesh* mesh : {complete.Disc.FlakeMeshA, complete.Disc.FlakeMeshB,
                              complete.Disc.LogoMesh, complete.Disc.SphereMesh}) {
        EXPECT_NE(mesh, nullptr);
    }
    ASSERT_NE(complete.Disc.StripPicture, nullptr);
    EXPECT_EQ(complete.Disc.StripPicture->Width(), 396);
    // The strip is the pool's own picture, not a second copy.
    EXPECT_EQ(complete.Disc.StripPicture, complete.ImagePool.Find("bottom.bmp"));

    // The same disc without its description: the mesh files are still packed, but no list names
    // them.
    auto members = discfixture::CompleteDisc();
    std::erase_if(members, [](const ZipMember& m) { return m.Name == "musicdisc.xml"; });
    LoadedDisc bare(members);
    EXPECT_EQ(bare.Disc.Description, TDescriptionState::Missing);
    EXPECT_EQ(bare.Disc.SphereMesh, nullptr);
    EXPECT_EQ(bare.Disc.FlakeMeshA, nullptr);
    ASSERT_NE(bare.Disc.StripPicture, nullptr);
    EXPECT_EQ(bare.Disc.StripPicture->Height(), 66);
    // The four absent meshes and the unlisted images add no lines of their own; the missing
    // description is the single problem.
    EXPECT_EQ(bare.Problems(), "\"musicdisc.xml\": missing from the archive; the disc is empty\n");
}
