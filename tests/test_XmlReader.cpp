// Tests of the XML reader: the accepted subset, what makes a document fail, and deep or wide trees.
#include "Convert.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds documents held in memory to TXMLFile::LoadFromStream and checks the resulting tree, the
// refusal with its place, or the progress calls. The table tests of accepted and malformed input
// go through Parse, which loads a document and lets Dump flatten its tree into one string, so that
// a case is just a text beside its picture. The other tests read the TXMLTag nodes or the error
// fields directly. The prolog is 21 bytes long, so a root right after it starts at offset 21,
// column 22; the expected columns and percentages depend on that.
const std::string Prolog = "<?xml version=\"1.0\"?>";

// A compact picture of a tree: name, "/" for an empty-element tag, [attributes], 'text',
// (children).
std::string Dump(const TXMLTag& tag) {
    std::string out = tag.Name;
    // Keeps the two spellings of an empty element apart: <a/> gives "a/" while <a></a> gives "a".
    if (tag.EmptyTag) {
        out += "/";
    }
    if (tag.AttrCount > 0) {
        out += "[";
        for (int i = 0; i < tag.AttrCount; ++i) {
            out += (i > 0 ? ";" : "") + tag.AttrNames[i] + "=" + tag.AttrValues[i];
        }
        out += "]";
    }
    if (tag.HasText) {
        out += "'" + tag.Text + "'";
    }
    // Checked for each tag that gets dumped: HasText may be set only when something is left after
    // trimming, so <a> </a> has to leave it false.
    EXPECT_EQ(tag.HasText, !tag.Text.empty());
    if (tag.ChildCount > 0) {
        out += "(";
        for (int i = 0; i < tag.ChildCount; ++i) {
            // Recursion is fine for the small trees of the tables. The nesting test walks its tree
            // with a loop instead.
            out += (i > 0 ? "," : "") + Dump(*tag.Children[i]);
        }
        out += ")";
    }
    return out;
}

// "FAIL" when the document yields no tree.
std::string Parse(const std::string& document) {
    TMemoryStream stream(document.data(), document.size());
    TXMLFile file;
    const bool ok = file.LoadFromStream(stream);
    // The result and Root must agree: a refused document may not leave a partial tree behind.
    EXPECT_EQ(ok, file.Root != nullptr);
    return ok ? Dump(*file.Root) : "FAIL";
}

// The prolog is compared byte for byte, so other quotes, an encoding, a second blank or capitals
// refuse the document. Blanks may follow it but not precede it.
TEST(XmlReader, PrologMustBeExact) {
    const struct {
        std::string Document;
        std::string Expected;
    } cases[] = {
        {Prolog + "<a/>", "a/"},
        {Prolog + "\n\n<a/>", "a/"},
        {"\xEF\xBB\xBF" + Prolog + "<a/>", "FAIL"},
        {"<?xml version='1.0'?><a/>", "FAIL"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "FAIL"},
        {" " + Prolog + "<a/>", "FAIL"},
        {"<?xml  version=\"1.0\"?><a/>", "FAIL"},
        {"<?XML version=\"1.0\"?><a/>", "FAIL"},
        {"<a/>", "FAIL"},
        {Prolog.substr(0, 20), "FAIL"},
        {Prolog, "FAIL"},
        {"", "FAIL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.Document), c.Expected) << c.Document;
    }
}

// Two rules shape many of these cases. Entities are not decoded, so &amp; stays five characters,
// and a value without quotes is empty with its bytes left in place. That is why <a id=/> loads
// with an empty id, while <a x=1/> is among the malformed documents: the 1 is then taken for an
// attribute name that has no "=".
TEST(XmlReader, AcceptedSubset) {
    const struct {
        std::string Body;
        std::string Expected;
    } cases[] = {
        // Empty-element tags keep their attributes; start and end tag with nothing between.
        {"<a x=\"1\" y='2'/>", "a/[x=1;y=2]"},
        {"<a></a>", "a"},
        {"<a x=\"1\"></a>", "a[x=1]"},
        // Text is trimmed of blanks at both ends only.
        {"<a>  hello world \r\n</a>", "a'hello world'"},
        {"<a>\t</a>", "a"},
        {"<a> a\tb </a>", "a'a\tb'"},
        {"<a>&amp; \xC3\xA9</a>", "a'&amp; \xC3\xA9'"},
        // Either quote ends a value; an unquoted value is empty and not consumed.
        {"<a x=\"1'/>", "a/[x=1]"},
        {"<a id= />", "a/[id=]"},
        {"<a id=/>", "a/[id=]"},
        {"<a x=\"<b>\"/>", "a/[x=<b>]"},
        {"<a x=\"\"/>", "a/[x=]"},
        {"<a\n\tx=\"1\"\r\n y=\"2\"  />", "a/[x=1;y=2]"},
        {"<a x=\"1\" x=\"2\"/>", "a/[x=1;x=2]"},
        // Names: digits first and the empty name are taken.
        {"<1a b2=\"v\"/>", "1a/[b2=v]"},
        {"<>x</>", "'x'"},
        {"<_/>", "_/"},
        // Children; text between and around them is passed over.
        {"<r>text<a/>more<b>t</b>tail</r>", "r(a/,b't')"},
        {"<r> <a>t</a> </r>", "r(a't')"},
        {"<a><a><a/></a></a>", "a(a(a/))"},
        {"<r><a x='1'></a><b/><c>d</c></r>", "r(a[x=1],b/,c'd')"},
        // Unclosed empty-element and end tags: everything up to the next "<" is passed over.
        {"<r><a/ junk <b></b  junk</r>", "r(a/,b)"},
        {"<a>t</a junk>", "a't'"},
        {"<r><a/ ></r", "r(a/)"},
        // Bytes around the root are passed over or never read.
        {"garbage > here<a/>", "a/"},
        {"<a/>garbage<<<", "a/"},
        {"<a>t</a><<<", "a't'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(Prolog + c.Body), c.Expected) << c.Body;
    }
}

// There is no recovery and no partial result: in <r><a/><b></c></r> the well-formed <a/> is lost
// with the rest.
TEST(XmlReader, MalformedDocumentsFail) {
    const char* cases[] = {
        // Quotes, "=" and attribute names.
        "<a title='a\"b'/>", // the b after the value is a name without "="
        "<a x = \"1\"/>",
        "<a x=\"1\"y/>",
        "<a x/>",
        "<a -x=\"1\"/>",
        "<a-b/>",
        "<a.b/>",
        "<a:b/>",
        // End tags must match exactly.
        "<a></A>",
        "<a></b>",
        "<a></ab>",
        "<a>t</ a>",
        "<r><a/></R>",
        "<r><a></b></r>",
        // A malformed child anywhere fails the whole document.
        "<r><a x=1/></r>",
        "<r><a/><b x=1/></r>",
        "<r><a/><b/><c x=1/></r>",
        "<r><a/><b></c></r>",
        "<r><a/><b/><c><d x=1/></c></r>",
        // What the subset does not accept.
        "<!-- c --><a/>",
        "<?pi?><a/>",
        "<!DOCTYPE a><a/>",
        "<a><![CDATA[x]]></a>",
        "<a><!-- c --></a>",
        // The stream ends where bytes are expected.
        "",
        "no element at all",
        "<",
        "<a",
        "<a x=",
        "<a x=\"1",
        "<a>",
        "<a>text",
        "<a>text<",
        "<r><a/>",
        "<r><a/><",
        "<r><a></a>",
    };
    for (const char* body : cases) {
        // With an empty body only the prolog is left, and the stream ends where the root should
        // start.
        EXPECT_EQ(Parse(Prolog + body), "FAIL") << body;
    }
}

TEST(XmlReader, RefusalsNameTheirPlaceAndRule) {
    const struct {
        std::string Document;
        // Lines and columns count from 1, and a line feed starts a new line.
        int Line;
        // The column points at the byte where the rule breaks, not at the start of the tag. In
        // <r><a></b></r> after the prolog, <r> is at 22, <a> at 25 and </b> at 28, so the wrong
        // name is at 30. When the document simply ends, as in <r><a/>, it is one past the last
        // byte: 21 + 7 + 1 = 29.
        int Column;
        std::string Reason; // a part of the error text
    } cases[] = {
        {"\xEF\xBB\xBF" + Prolog + "<a/>", 1, 1, "byte-order mark"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 1, 20, "encoding"},
        {" " + Prolog + "<a/>", 1, 1, "blanks before the prolog"},
        {"<?xml version='1.0'?><a/>", 1, 15, "must start with exactly"},
        {Prolog + "\n<!-- about -->\n<a/>", 2, 2, "comments"},
        {Prolog + "\n<r>\n  <song id = \"x\"/>\n</r>", 3, 11, "no blanks around ="},
        {Prolog + "\n<r>\n<song-x/>\n</r>", 3, 6, "'-' in a name"},
        {Prolog + "<r><a></b></r>", 1, 30, "</b> does not close <a>"},
        {Prolog + "<r>\n<a x=\"1/>\n</r>", 2, 7, "x is never closed"},
        {Prolog + "<r><a/>", 1, 29, "ends inside <r>"},
        {Prolog + "<r x/>", 1, 26, "x has no"},
        {Prolog + "\n\n", 3, 1, "ends where an element should start"},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.Document.data(), c.Document.size());
        TXMLFile file;
        // The error fields are only worth reading after a refusal, so an accepted document ends
        // the test here.
        ASSERT_FALSE(file.LoadFromStream(stream)) << c.Document;
        EXPECT_NE(file.Error.find(c.Reason), std::string::npos) << c.Document << ": " << file.Error;
        EXPECT_EQ(file.ErrorLine, c.Line) << c.Document << ": " << file.Error;
        EXPECT_EQ(file.ErrorColumn, c.Column) << c.Document << ": " << file.Error;
    }
    // A document read after a refused one says nothing of the old error.
    const std::string good = Prolog + "<a/>";
    TMemoryStream stream(good.data(), good.size());
    TXMLFile file;
    // Stands in for the message of an earlier refusal; a successful load has to clear it.
    file.Error = "old";
    ASSERT_TRUE(file.LoadFromStream(stream));
    EXPECT_EQ(file.Error, "");
}

TEST(XmlReader, FailedLoadLeavesNoRoot) {
    // The same object loads both documents. The second load must drop the tree of the first, or a
    // caller would go on with stale content after a failure.
    TXMLFile file;
    const std::string good = Prolog + "<a/>";
    TMemoryStream first(good.data(), good.size());
    ASSERT_TRUE(file.LoadFromStream(first));
    const std::string bad = Prolog + "<a>";
    TMemoryStream second(bad.data(), bad.size());
    EXPECT_FALSE(file.LoadFromStream(second));
    EXPECT_EQ(file.Root, nullptr);
}

TEST(XmlReader, CountsAreTheLengthsOfTheArrays) {
    std::string body = "<r";
    for (int i = 0; i < 7; ++i) {
        // Gives a0="0" to a6="6", so an attribute's value shows its index.
        body += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    body += ">";
    for (int i = 0; i < 31; ++i) {
        body += "<c/>";
    }
    body += "</r>";
    const std::string document = Prolog + body;
    TMemoryStream stream(document.data(), document.size());
    TXMLFile file;
    ASSERT_TRUE(file.LoadFromStream(stream));
    const TXMLTag& root = *file.Root;
    EXPECT_EQ(root.AttrCount, 7);
    EXPECT_EQ(root.AttrNames.size(), 7u);
    EXPECT_EQ(root.AttrValues.size(), 7u);
    EXPECT_EQ(root.GetAttribute("a6"), "6");
    EXPECT_EQ(root.ChildCount, 31);
    // Stops the test before Children[30] is read from an array that is too short.
    ASSERT_EQ(root.Children.size(), 31u);
    EXPECT_EQ(root.Children[30]->Name, "c");

    // A tree built by hand: a null child is not added.
    TXMLTag made;
    made.AddAttribute("x", "1");
    made.AddChild(std::make_unique<TXMLTag>());
    // Skipping null keeps ChildCount equal to the array length and lets code that walks Children
    // dereference each entry, as Dump does.
    made.AddChild(nullptr);
    EXPECT_EQ(made.AttrCount, 1);
    EXPECT_EQ(made.GetAttribute("x"), "1");
    EXPECT_EQ(made.ChildCount, 1);
    EXPECT_EQ(made.Children.size(), 1u);
}

TEST(XmlReader, GetAttributeAndInt) {
    const std::string document =
        Prolog + "<a n=\"12\" n=\"13\" h=\"$1F\" x=\"0x10\" s=\"  -7\" f=\"1.5\" e=\"\" N=\"9\"/>";
    TMemoryStream stream(document.data(), document.size());
    TXMLFile file;
    ASSERT_TRUE(file.LoadFromStream(stream));
    const TXMLTag& a = *file.Root;
    EXPECT_EQ(a.GetAttribute("n"), "12"); // the first of two
    EXPECT_EQ(a.GetAttribute("N"), "9");
    // A missing attribute reads as the empty string, so GetAttribute alone can't tell it from
    // e="".
    EXPECT_EQ(a.GetAttribute("missing"), "");

    // Both hexadecimal spellings and leading blanks convert: $1F is 1 * 16 + 15 = 31, and 0x10 is
    // 16. For the doubled n the first value counts here too.
    const std::pair<const char*, int> integers[] = {
        {"n", 12}, {"N", 9}, {"h", 31}, {"x", 16}, {"s", -7}};
    for (const auto& [name, value] : integers) {
        EXPECT_EQ(a.GetAttributeInt(name), value) << name;
    }
    // An absent attribute reaches the conversion as an empty string and so fails with the same
    // message as e="".
    const std::pair<const char*, const char*> errors[] = {
        {"f", "'1.5' is not a valid integer value"},
        {"e", "'' is not a valid integer value"},
        {"missing", "'' is not a valid integer value"},
    };
    for (const auto& [name, message] : errors) {
        try {
            a.GetAttributeInt(name);
            // Reached only when nothing was thrown; without it a value that converts by mistake
            // would pass unnoticed.
            ADD_FAILURE() << name << " converted";
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// Lives at namespace scope because the callback is a free function that receives nothing but the
// percentage.
std::vector<int> ProgressCalls;
void RecordProgress(std::int32_t percent) {
    ProgressCalls.push_back(percent);
}

TEST(XmlReader, ProgressReportsEachElementRoundedHalfToEven) {
    // 40 bytes: the root starts at 21 (52.5 %), its child's read starts at the ">" at 23
    // (57.5 %).
    const std::string document = Prolog + "<r><a/>12345678</r>";
    // 21 bytes of prolog and 19 of body. The digits are padding that puts both positions exactly
    // on a half percent, so editing the document breaks the expected values.
    ASSERT_EQ(document.size(), 40u);
    TMemoryStream stream(document.data(), document.size());
    TXMLFile file;
    // The list outlives a single run of the test, so calls left from an earlier run have to go.
    ProgressCalls.clear();
    ASSERT_TRUE(file.LoadFromStream(stream, RecordProgress));
    // 21 * 100 / 40 = 52.5 goes down to the even 52, and 23 * 100 / 40 = 57.5 goes up to the even
    // 58. Rounding halves up would report 53 first.
    EXPECT_EQ(ProgressCalls, (std::vector<int>{52, 58}));
}

std::string Nested(int levels) {
    std::string body;
    // Each level takes 7 bytes, 3 for <a> and 4 for </a>.
    body.reserve(static_cast<std::size_t>(levels) * 7);
    for (int i = 0; i < levels; ++i) {
        body += "<a>";
    }
    for (int i = 0; i < levels; ++i) {
        body += "</a>";
    }
    return Prolog + body;
}

TEST(XmlReader, NestingDepthIsBounded) {
    // The limit is inclusive and the root counts as level one: MaxXMLDepth nested elements load
    // and one more is refused. The last case lies far beyond the limit and must be refused as
    // well, not exhaust the stack.
    const std::pair<int, bool> cases[] = {
        {MaxXMLDepth - 1, true}, {MaxXMLDepth, true}, {MaxXMLDepth + 1, false}, {100000, false}};
    for (const auto& [levels, accepted] : cases) {
        const std::string document = Nested(levels);
        TMemoryStream stream(document.data(), document.size());
        TXMLFile file;
        EXPECT_EQ(file.LoadFromStream(stream), accepted) << levels;
        if (accepted) {
            int depth = 0;
            // Follows the only child down with a loop. The root is counted too, so the result
            // equals the number of levels.
            for (const TXMLTag* tag = file.Root.get(); tag != nullptr;
                 tag = tag->ChildCount > 0 ? tag->Children[0].get() : nullptr) {
                ++depth;
            }
            EXPECT_EQ(depth, levels);
        }
    }
}

TEST(XmlReader, ManySiblings) {
    // The depth limit must not restrict width: these elements all sit at level two. Each v equals
    // its index, so the last one shows that order was kept and nothing was dropped.
    std::string document = Prolog + "<r>";
    for (int i = 0; i < 100000; ++i) {
        document += "<c v=\"" + std::to_string(i) + "\"/>";
    }
    document += "</r>";
    TMemoryStream stream(document.data(), document.size());
    TXMLFile file;
    ASSERT_TRUE(file.LoadFromStream(stream));
    EXPECT_EQ(file.Root->ChildCount, 100000);
    EXPECT_EQ(file.Root->Children[99999]->GetAttribute("v"), "99999");
}

TEST(XmlReader, DeepTreeBuiltByHandIsDestroyedWithoutRecursion) {
    auto root = std::make_unique<TXMLTag>();
    TXMLTag* last = root.get();
    // The depth limit belongs to the reader, so AddChild accepts a chain far deeper than any
    // document that loads.
    for (int i = 0; i < 200000; ++i) {
        auto child = std::make_unique<TXMLTag>();
        // Taken before the move, which leaves child null. The node itself stays where it is, now
        // owned by its parent, so the plain pointer remains valid.
        TXMLTag* next = child.get();
        last->AddChild(std::move(child));
        last = next;
    }
    root.reset(); // would overflow the stack if destruction recursed
    SUCCEED();
}

} // namespace
