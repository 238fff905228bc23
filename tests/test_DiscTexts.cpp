// The texts of a disc made from tracks: member names, description values, and a description
// written from them read back by the player's own reader.
#include "Description.h"
#include "DescriptionWriter.h"
#include "DiscTexts.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each test feeds inputs to the text functions and compares the results byte for byte with literal
// expected strings. The first tests use tables, one row per rule. The last one chains the
// functions: DescriptionText and MemberNameFor clean the values, SetDiscTexts adds the derived
// texts, DescriptionXml writes them and ParseDescription reads them back through a memory stream.
// The tests share no state, so their order does not matter.
TEST(DescriptionText, KeepsWhatTheReaderHoldsAndReplacesTheQuotes) {
    struct Case {
        std::string In;
        std::string Out;
    };
    // A quote opens at the start or after a space or an opening bracket, and closes elsewhere, so
    // the apostrophe in "Don't" becomes a closing one. Runs of whitespace shrink to one space and
    // vanish at the ends.
    const Case cases[] = {
        {"First Light", "First Light"},
        {"Schnee \"Nacht\"", "Schnee “Nacht”"},
        {"\"Quoted\" at the start", "“Quoted” at the start"},
        {"Don't Stop", "Don’t Stop"},
        {"Rock 'n' Roll", "Rock ‘n’ Roll"},
        {"('Round) the [\"Bend\"]", "(‘Round) the [“Bend”]"},
        {"Drum & Bass <3", "Drum & Bass <3"},
        {"  two\tlines\nin\r\none  ", "two lines in one"},
        {"Café del Mar ✶ 夜", "Café del Mar ✶ 夜"},
        {"Caf\xe9 Latin-1 \xbf", "Café Latin-1 ¿"}, // not UTF-8: read as Latin-1
        {"\xef\xbb\xbf"
         "marked",
         "marked"},                             // a byte-order mark
        {"left\xe2\x80\xaeright", "leftright"}, // a direction override
        {"\x01\x7f", ""},
        {std::string(300, 'x'), std::string(200, 'x')},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(DescriptionText(test.In), test.Out) << test.In;
    }
}

TEST(MemberNames, SafeNamesStayAndOthersAreCleaned) {
    struct Case {
        std::string In;
        std::string Out;
    };
    // Characters outside the allowed set become "_", a run of invalid bytes just one, while
    // zero-width characters vanish. A stem with nothing left becomes "track". The limit of 120
    // counts bytes of the stem, without the extension: 59 "a", two bytes of "é" and 59 "b" make
    // exactly 120.
    const Case cases[] = {
        {"first_light.ogg", "first_light.ogg"},
        {"01 - Intro (Demo, v2)!.flac", "01 - Intro (Demo, v2)!.flac"},
        {"Café del Mar.mp3", "Café del Mar.mp3"},
        {"夜の雪.xm", "夜の雪.xm"},
        {"It's \"done\".ogg", "It_s _done_.ogg"},
        {"a:b*c?d<e>f|g\\h.mod", "a_b_c_d_e_f_g_h.mod"},
        {"a/../b.ogg", "a_.._b.ogg"},
        {"rock & roll; $HOME `x`.wav", "rock _ roll_ _HOME _x_.wav"},
        {"tab\there  and   there.ogg", "tab_here and there.ogg"},
        {".hidden.ogg", "hidden.ogg"},
        {"...ogg", "track.ogg"},
        {" trailing .ogg", "trailing.ogg"},
        {"no extension", "no extension"},
        {"shouting.OGG", "shouting.OGG"},
        {"bad\xff\xfe bytes.ogg", "bad_ bytes.ogg"},
        {"zero\xe2\x80\x8bwidth.ogg", "zerowidth.ogg"},
        {"ctrl\x07.ogg", "ctrl_.ogg"},
        {"", "track"},
        {std::string(200, 'a') + ".ogg", std::string(120, 'a') + ".ogg"},
        {std::string(59, 'a') + "é" + std::string(100, 'b') + ".ogg",
         std::string(59, 'a') + "é" + std::string(59, 'b') + ".ogg"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(MemberNameFor(test.In), test.Out) << test.In;
    }
}

TEST(MemberNames, UniqueWhateverTheCaseAndApartFromTheDiscsOwn) {
    const std::vector<std::string> reserved = {"musicdisc.xml", "kugeln.obj", "sphere1.png"};
    // Names are cleaned first, then compared without regard to case against the reserved and the
    // earlier ones. "Intro.ogg" gets -3 because "intro-2.ogg" is already taken; the later
    // "intro-2.ogg" then becomes "intro-2-2.ogg". "kugeln" stays, as it differs from "kugeln.obj".
    EXPECT_EQ(UniqueMemberNames({"intro.ogg", "intro.ogg", "Intro.ogg", "intro-2.ogg", "a?.xm",
                                 "a!.xm", "a*.xm", "MusicDisc.xml", "sphere1.png", "kugeln"},
                                reserved),
              (std::vector<std::string>{"intro.ogg", "intro-2.ogg", "Intro-3.ogg", "intro-2-2.ogg",
                                        "a_.xm", "a!.xm", "a_-2.xm", "MusicDisc-2.xml",
                                        "sphere1-2.png", "kugeln"}));
}

TEST(MemberNames, TitleFromTheFileName) {
    EXPECT_EQ(TitleFromFileName("/music/ep/01 \"Night\" ride.flac"), "01 “Night” ride");
    EXPECT_EQ(TitleFromFileName("no extension"), "no extension");
    // Only the last extension goes; a name that is nothing but an extension stays whole.
    EXPECT_EQ(TitleFromFileName("two.dots.mp3"), "two.dots");
    EXPECT_EQ(TitleFromFileName(".ogg"), ".ogg");
}

TEST(DescriptionWriter, TheReaderGetsBackWhatWasWritten) {
    TDescriptionLines lines;
    lines.Title = DescriptionText("Winter's \"EP\" & <more>");
    lines.Songs = {{MemberNameFor("Café \"1\".ogg"), DescriptionText("Ça 'va'"),
                    DescriptionText("Jörg \"J\" O'Neil"), "3:05", 1},
                   {"two.xm", "", "", "0:07", 0}};
    lines.Images = {"sphere1.png"};
    lines.Materials = {"sphere1.ini"};
    lines.Meshes = {"kugeln.obj"};
    // The greeting, hint and help are built from lines.Title, so the title has to be set before
    // this call.
    SetDiscTexts(lines, "Anna <3");
    TMemoryStream stream;
    const std::string xml = DescriptionXml(lines);
    // The second song names no artist: no artist attribute.
    EXPECT_NE(xml.find("<song id=\"two.xm\" title=\"\" time="), std::string::npos) << xml;
    stream.Write(xml.data(), xml.size());
    stream.Seek(0);
    const TDescription description = ParseDescription(stream);
    ASSERT_EQ(description.State, TDescriptionState::Ok);
    EXPECT_EQ(description.Title, "Winter’s “EP” & <more>");
    // The size checks are fatal because the lines below index into these lists.
    ASSERT_EQ(description.Lists.size(), 4u);
    ASSERT_EQ(description.Lists[0].Songs.size(), 2u);
    const TSongEntry& first = description.Lists[0].Songs[0];
    EXPECT_EQ(first.Id, "Café _1_.ogg");
    EXPECT_EQ(first.Title, "Ça ‘va’");
    EXPECT_EQ(first.Artist, "Jörg “J” O’Neil");
    EXPECT_EQ(first.Time, "3:05");
    EXPECT_EQ(first.Kind, 1);
    EXPECT_EQ(description.Lists[0].Songs[1].Kind, 0);
    EXPECT_EQ(description.Lists[3].Ids, std::vector<std::string>{"kugeln.obj"});
    // The disc's own texts; in the help, whose text a "<" would end, a look-alike stands for it.
    EXPECT_EQ(description.Greeting, "Winter’s “EP” & <more> by Anna <3");
    EXPECT_EQ(description.Hint, "Anna <3 - Winter’s “EP” & <more>");
    ASSERT_TRUE(description.Help.has_value());
    // Help lines are joined by line breaks, with a blank line on either side of the instructions.
    // Only "<" is replaced; "&" and ">" stay.
    std::string help = "Winter’s “EP” & ‹more> by Anna ‹3\n";
    for (const std::string& line : HelpInstructions()) {
        help += "\n" + line;
    }
    EXPECT_EQ(*description.Help, help + "\n\nHave fun,\nAnna ‹3");
    // Without a name, the greeting is the bare title and the closing names nobody.
    SetDiscTexts(lines, "");
    EXPECT_EQ(lines.Greeting, lines.Title);
    EXPECT_EQ(lines.Help.back(), "Have fun!");

    // A value the reader would cut short is never written.
    lines.Title = "it's";
    // The title is assigned raw here; DescriptionText would have turned the apostrophe into a
    // curly one and the line break below into a space.
    EXPECT_THROW(DescriptionXml(lines), std::invalid_argument);
    lines.Title = "line\nbreak";
    EXPECT_THROW(DescriptionXml(lines), std::invalid_argument);
}
