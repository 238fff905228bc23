// Reading the disc description into plain data: lists in document order, the songs'
// attributes and what is wrong with their types. Refused documents are covered with the disc
// in test_Disc.
#include "Description.h"
#include "DiscFixture.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

namespace {

// Callers read the result after the stream, and often the text too, is gone, so a TDescription
// must own its strings.
TDescription Parse(const std::string& text) {
    TMemoryStream stream(text.data(), text.size());
    return ParseDescription(stream);
}

} // namespace

// Six elements go in and five lists come out: "notes" leaves neither a list nor a problem. The two
// song lists are not merged but keep their separate places, at index 1 and 4.
TEST(Description, ListsKeepDocumentOrderAndOtherElementsArePassedOver) {
    const TDescription description = Parse(discfixture::Description(
        "Winter", {{"imagelist", {"a.png", "b.bmp"}, {}},
                   {"songlist", {}, {{"one.xm", "First", "Someone", "4:12", "0"}}},
                   {"notes", {"x"}, {}},
                   {"meshlist", {"kugeln.obj"}, {}},
                   {"materiallist", {"m.ini"}, {}},
                   {"songlist", {}, {{"two.ogg", "Second", "Else", "3:30", "1"}}}}));
    ASSERT_EQ(description.State, TDescriptionState::Ok);
    EXPECT_EQ(description.Title, "Winter");
    EXPECT_TRUE(description.Problems.empty());
    // An ASSERT rather than an EXPECT, because the lines below index into the lists and must not
    // run if one is missing.
    ASSERT_EQ(description.Lists.size(), 5u);
    const TListKind kinds[] = {TListKind::Images, TListKind::Songs, TListKind::Meshes,
                               TListKind::Materials, TListKind::Songs};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(description.Lists[i].Kind, kinds[i]) << i;
    }
    EXPECT_EQ(description.Lists[0].Ids, (std::vector<std::string>{"a.png", "b.bmp"}));
    EXPECT_EQ(description.Lists[3].Ids, std::vector<std::string>{"m.ini"});
    ASSERT_EQ(description.Lists[1].Songs.size(), 1u);
    const TSongEntry& song = description.Lists[1].Songs[0];
    EXPECT_EQ(song.Id, "one.xm");
    EXPECT_EQ(song.Title, "First");
    EXPECT_EQ(song.Artist, "Someone");
    EXPECT_EQ(song.Time, "4:12");
    // The type attribute is text in the document and a number here: "0" becomes 0.
    EXPECT_EQ(song.Kind, 0);
    EXPECT_EQ(description.Lists[4].Songs[0].Kind, 1);
}

// A number is kept as the kind even when it is out of range, so 2 stays 2 and brings a problem
// along. Text that is no integer gives -1, the same kind as a written "-1"; only the problem tells
// the two apart. A missing attribute reads like an empty one.
TEST(Description, SongTypesGiveAKindOrAProblem) {
    const struct {
        std::string Type; // "-" leaves the attribute out
        std::int32_t Kind;
        // Empty where no problem is expected.
        std::string Problem;
    } cases[] = {
        {"0", 0, ""},
        {"1", 1, ""},
        {"2", 2, "track 1 \"s.xm\": type 2 is neither 0 (module) nor 1 (stream)"},
        {"-1", -1, "track 1 \"s.xm\": type -1 is neither 0 (module) nor 1 (stream)"},
        {"stream", -1,
         "track 1 \"s.xm\": type \"stream\" is not an integer; the track plays nothing"},
        {"-", -1, "track 1 \"s.xm\": type \"\" is not an integer; the track plays nothing"},
    };
    for (const auto& c : cases) {
        const TDescription description = Parse(
            discfixture::Description("T", {{"songlist", {}, {{"s.xm", "", "", "", c.Type}}}}));
        ASSERT_EQ(description.Lists.size(), 1u) << c.Type;
        ASSERT_EQ(description.Lists[0].Songs.size(), 1u) << c.Type;
        EXPECT_EQ(description.Lists[0].Songs[0].Kind, c.Kind) << c.Type;
        // The song list gives the track its place.
        std::optional<TProblem> problem = description.Lists[0].Songs[0].TypeProblem;
        // Track counts from 0 while the printed line counts from 1, so setting 0 gives "track 1".
        // A song without a problem must be left alone, as there is nothing to set it on.
        if (problem) {
            problem->Track = 0;
        }
        EXPECT_EQ(problem ? ProblemLine(*problem) : "", c.Problem) << c.Type;
    }
}

TEST(Description, RefusedDocumentIsInvalidWithOneProblem) {
    const TDescription description = Parse("<musicdisc title=\"no prolog\"/>");
    EXPECT_EQ(description.State, TDescriptionState::Invalid);
    EXPECT_TRUE(description.Lists.empty());
    ASSERT_EQ(description.Problems.size(), 1u);
    EXPECT_EQ(ProblemLine(description.Problems[0]),
              "\"musicdisc.xml\": not a readable description (line 1, column 2: the file must "
              "start with exactly <?xml version=\"1.0\"?>); the disc is empty");
    const TDescription otherRoot = Parse("<?xml version=\"1.0\"?><disc/>");
    EXPECT_EQ(otherRoot.State, TDescriptionState::Invalid);
    ASSERT_EQ(otherRoot.Problems.size(), 1u);
    // Kind and Detail are compared directly here, without the file name and the ending that
    // ProblemLine puts around the detail.
    EXPECT_EQ(otherRoot.Problems[0].Kind, TProblemKind::DescriptionInvalid);
    EXPECT_EQ(otherRoot.Problems[0].Detail, "the root element is <disc>, not <musicdisc>");
}

// An attribute that is present but empty is a value: hint="" gives an empty string, whereas a
// missing hint gives no value at all.
TEST(Description, GreetingAndHintOnlyWhenGiven) {
    const TDescription both =
        Parse("<?xml version=\"1.0\"?><musicdisc title=\"T\" greeting=\"hello\" hint=\"\"/>");
    EXPECT_EQ(both.Greeting, std::optional<std::string>("hello"));
    EXPECT_EQ(both.Hint, std::optional<std::string>(""));
    const TDescription neither = Parse("<?xml version=\"1.0\"?><musicdisc title=\"T\"/>");
    EXPECT_FALSE(neither.Greeting.has_value());
    EXPECT_FALSE(neither.Hint.has_value());
}

TEST(Description, HelpTextFromTheFirstHelpElementAsUnindentedLines) {
    // In the second row each line loses the spaces and tabs at both ends, the blank first and last
    // lines go, and the empty line in the middle stays. CR LF counts as one line end and a lone CR
    // as another, so "Have fun,\r  us" becomes two lines. An empty element gives an empty text,
    // but one with elements inside gives no value.
    const struct {
        const char* What;
        std::string Body;
        std::optional<std::string> Help;
    } cases[] = {
        {"none", "<songlist/>", std::nullopt},
        {"indented lines, an empty one kept, CR LF and CR as line ends",
         "<help>\n    Winter EP\n\n\tClick a sphere.  \r\n  Have fun,\r  us\n  </help>",
         "Winter EP\n\nClick a sphere.\nHave fun,\nus"},
        {"empty", "<help></help>", ""},
        {"text as written, with no entities", "<help>a &amp; b</help>", "a &amp; b"},
        {"elements inside are no text", "<help>a <i>b</i></help>", std::nullopt},
        {"the first of two", "<help>one</help><help>two</help>", "one"},
        {"among the lists", "<songlist/><help>only</help><meshlist/>", "only"},
    };
    for (const auto& c : cases) {
        // The body is placed inside a valid prolog and root, so the outcome depends on the help
        // element alone.
        const TDescription description =
            Parse("<?xml version=\"1.0\"?><musicdisc title=\"T\">" + c.Body + "</musicdisc>");
        ASSERT_EQ(description.State, TDescriptionState::Ok) << c.What;
        EXPECT_EQ(description.Help, c.Help) << c.What;
    }
    // A help element takes no list's place.
    const TDescription lists =
        Parse("<?xml version=\"1.0\"?><musicdisc><songlist/><help>x</help></musicdisc>");
    // Only the song list counts; an entry for the help element would shift the index of the lists
    // after it.
    EXPECT_EQ(lists.Lists.size(), 1u);
}
