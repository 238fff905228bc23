// The XML reader. A document either yields a complete tree or none; nothing is recovered.
//
// Index:
//   The reader     text helpers, the byte reader, an element in its steps
//   Elements       TXMLTag: attributes, children, destruction without recursion
//   The document   the prolog and LoadFromStream
#include "XmlReader.h"

#include "Convert.h"

#include <cstring>
#include <string_view>
#include <utility>

// --- The reader ------------------------------------------------------------------------------

namespace {

constexpr std::string_view Prolog = "<?xml version=\"1.0\"?>";

bool IsNameChar(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsBlank(std::uint8_t c) {
    return c == 9 || c == 10 || c == 13 || c == 32;
}

std::string Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(static_cast<std::uint8_t>(text[first]))) {
        ++first;
    }
    while (last > first && IsBlank(static_cast<std::uint8_t>(text[last - 1]))) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

// position * 100 / size, rounded to the nearest integer, halves to even.
std::int32_t Percent(std::size_t position, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t scaled = static_cast<std::uint64_t>(position) * 100;
    std::uint64_t quotient = scaled / size;
    const std::uint64_t twiceRemainder = (scaled % size) * 2;
    if (twiceRemainder > size || (twiceRemainder == size && quotient % 2 == 1)) {
        ++quotient;
    }
    return static_cast<std::int32_t>(quotient);
}

class Reader {
public:
    Reader(TMemoryStream& stream, TProgressProc progress)
        : Stream(stream), Data(reinterpret_cast<const char*>(stream.Data())), Size(stream.Size()),
          Progress(progress) {}

    std::unique_ptr<TXMLTag> ReadTag(std::int32_t depth);

    std::string Error;       // the first rule broken; empty while none was
    std::size_t ErrorAt = 0; // the byte where it was found

private:
    // The steps of ReadTag; each says whether it succeeded and leaves restoring the stream to it.
    bool ReadStartTag(TXMLTag& tag);
    bool ReadAttribute(TXMLTag& tag);
    bool ReadContent(TXMLTag& tag, std::int32_t depth);
    bool ReadChildren(TXMLTag& tag, std::int32_t depth);
    bool ReadEndTag(const TXMLTag& tag);

    // Notes why the document fails, at the stream's position; only the first failure counts, the
    // elements around it fail in turn. Returns false, for the caller to return.
    bool Fail(std::string why) {
        if (Error.empty()) {
            Error = std::move(why);
            ErrorAt = Stream.Position();
        }
        return false;
    }

    static std::string EndsInside(const TXMLTag& tag) {
        return "the document ends inside <" + tag.Name + ">";
    }

    // What a byte that breaks a start tag is taken for.
    std::string UnexpectedInTag(std::uint8_t c, const std::string& name) const {
        if (c == '-' || c == '.' || c == ':') {
            return std::string("'") + char(c) +
                   "' in a name; names take letters, digits and _ only";
        }
        if (c == '!') {
            return "comments, CDATA sections and document types (<!...) are not read";
        }
        if (c == '?') {
            return "processing instructions (<?...?>) are not read after the prolog";
        }
        if (c < 32 || c >= 127) {
            return "byte " + std::to_string(c) + " in the start tag of <" + name + ">";
        }
        return std::string("'") + char(c) + "' in the start tag of <" + name +
               ">; an attribute name was expected";
    }

    // Leaves the stream on the next byte equal to c; false (at the end) when there is none.
    bool SkipUntil(char c) {
        const std::size_t at = Stream.Position();
        const void* found = at < Size ? std::memchr(Data + at, c, Size - at) : nullptr;
        if (found == nullptr) {
            Stream.Seek(Size);
            return false;
        }
        Stream.Seek(static_cast<std::size_t>(static_cast<const char*>(found) - Data));
        return true;
    }

    void SkipBlanks() {
        std::uint8_t c;
        while (Stream.PeekByte(c) && IsBlank(c)) {
            Stream.Seek(Stream.Position() + 1);
        }
    }

    std::string ReadName() {
        const std::size_t start = Stream.Position();
        std::uint8_t c;
        while (Stream.PeekByte(c) && IsNameChar(c)) {
            Stream.Seek(Stream.Position() + 1);
        }
        return std::string(Data + start, Stream.Position() - start);
    }

    // Reads a quoted value after its opening quote: every byte up to the next quote of either
    // kind, which is consumed too. False when the stream ends first.
    bool ReadQuoted(std::string& value) {
        const std::size_t start = Stream.Position();
        for (std::size_t at = start; at < Size; ++at) {
            if (Data[at] == '"' || Data[at] == '\'') {
                value.assign(Data + start, at - start);
                Stream.Seek(at + 1);
                return true;
            }
        }
        return false;
    }

    TMemoryStream& Stream;
    const char* Data;
    std::size_t Size;
    TProgressProc Progress;
};

// An element from the stream's position: its start tag, then, unless that was an empty-element
// tag, its text or its children up to its end tag. On failure the stream goes back to where the
// element began, and the element with the children it already holds is destroyed.
std::unique_ptr<TXMLTag> Reader::ReadTag(std::int32_t depth) {
    const std::size_t start = Stream.Position();
    if (Progress != nullptr) {
        Progress(Percent(start, Size));
    }
    auto tag = std::make_unique<TXMLTag>();
    const bool read =
        depth > MaxXMLDepth
            ? Fail("elements nest deeper than " + std::to_string(MaxXMLDepth) + " levels")
            : ReadStartTag(*tag) && (tag->EmptyTag || ReadContent(*tag, depth));
    if (!read) {
        Stream.Seek(start);
        return nullptr;
    }
    return tag;
}

// The start tag's name and attributes, up to "/" (an empty-element tag: the "/" and what follows
// are left for the caller) or ">" (the stream stays on it, and EmptyTag becomes false).
bool Reader::ReadStartTag(TXMLTag& tag) {
    if (!SkipUntil('<')) {
        return Fail("the document ends where an element should start");
    }
    std::uint8_t c = 0;
    Stream.ReadByte(c);
    tag.Name = ReadName();
    for (;;) {
        SkipBlanks();
        if (!Stream.PeekByte(c)) {
            return Fail(EndsInside(tag));
        }
        if (c == '/') {
            return true;
        }
        if (c == '>') {
            tag.EmptyTag = false;
            return true;
        }
        if (!IsNameChar(c)) {
            return Fail(UnexpectedInTag(c, tag.Name));
        }
        if (!ReadAttribute(tag)) {
            return false;
        }
    }
}

// One attribute: a name, "=" and a quoted value; a name followed by "=" and no quote has an
// empty value.
bool Reader::ReadAttribute(TXMLTag& tag) {
    std::uint8_t c = 0;
    const std::string name = ReadName();
    if (!Stream.PeekByte(c) || c != '=') {
        if (Stream.PeekByte(c) && IsBlank(c)) {
            return Fail("a blank after the attribute name " + name + "; write " + name +
                        "=\"value\" with no blanks around =");
        }
        if (Stream.PeekByte(c) && !IsNameChar(c) && c != '/' && c != '>') {
            return Fail(UnexpectedInTag(c, tag.Name));
        }
        return Fail("the attribute " + name + " has no =\"value\"");
    }
    Stream.ReadByte(c);
    std::string value;
    if (Stream.PeekByte(c) && (c == '"' || c == '\'')) {
        Stream.ReadByte(c);
        if (!ReadQuoted(value)) {
            return Fail("the value of " + name + " is never closed by a quote");
        }
    }
    tag.AddAttribute(name, value);
    return true;
}

// What follows the start tag's ">", on which the stream stands: text up to the next "<", when an
// end tag comes right there (a text element; the end tag's ">" is left unread), else children.
bool Reader::ReadContent(TXMLTag& tag, std::int32_t depth) {
    const std::size_t afterStartTag = Stream.Position(); // on the ">"
    std::uint8_t c = 0;
    Stream.ReadByte(c);
    const std::size_t textStart = Stream.Position();
    if (!SkipUntil('<')) {
        return Fail(EndsInside(tag) + " without its end tag");
    }
    const std::size_t textEnd = Stream.Position();
    Stream.ReadByte(c);
    if (!Stream.PeekByte(c)) {
        return Fail(EndsInside(tag) + " without its end tag");
    }
    if (c == '/') {
        if (!ReadEndTag(tag)) {
            return false;
        }
        tag.Text = Trim(std::string_view(Data + textStart, textEnd - textStart));
        tag.HasText = !tag.Text.empty();
        return true;
    }
    Stream.Seek(afterStartTag);
    return ReadChildren(tag, depth);
}

// Child elements from the start tag's ">" on, up to the end tag, whose ">" is left unread; text
// between and after them is passed over.
bool Reader::ReadChildren(TXMLTag& tag, std::int32_t depth) {
    tag.Text.clear();
    std::uint8_t c = 0;
    for (;;) {
        std::unique_ptr<TXMLTag> child = ReadTag(depth + 1);
        SkipUntil('<');
        if (!child) {
            return false; // the child has said why
        }
        tag.AddChild(std::move(child));
        if (!Stream.ReadByte(c) || !Stream.PeekByte(c)) {
            return Fail(EndsInside(tag) + " without its end tag");
        }
        if (c == '/') {
            return ReadEndTag(tag);
        }
        Stream.Seek(Stream.Position() - 1); // back to the "<"
    }
}

// The "/" and the name of an end tag, which must be the element's own.
bool Reader::ReadEndTag(const TXMLTag& tag) {
    std::uint8_t c = 0;
    Stream.ReadByte(c);
    const std::size_t endTag = Stream.Position();
    if (const std::string endName = ReadName(); endName != tag.Name) {
        Stream.Seek(endTag);
        return Fail("the end tag </" + endName + "> does not close <" + tag.Name + ">");
    }
    return true;
}

} // namespace

// --- Elements --------------------------------------------------------------------------------

TXMLTag::~TXMLTag() {
    // Takes the subtree apart without recursion, so that a tree of any depth can be destroyed.
    std::vector<std::unique_ptr<TXMLTag>> pending;
    for (auto& child : Children) {
        if (child) {
            pending.push_back(std::move(child));
        }
    }
    while (!pending.empty()) {
        std::unique_ptr<TXMLTag> tag = std::move(pending.back());
        pending.pop_back();
        for (auto& child : tag->Children) {
            if (child) {
                pending.push_back(std::move(child));
            }
        }
    }
}

void TXMLTag::AddAttribute(const std::string& name, const std::string& value) {
    AttrNames.push_back(name);
    AttrValues.push_back(value);
    ++AttrCount;
}

void TXMLTag::AddChild(std::unique_ptr<TXMLTag> child) {
    if (!child) {
        return;
    }
    Children.push_back(std::move(child));
    ++ChildCount;
}

std::string TXMLTag::GetAttribute(const std::string& name) const {
    for (std::size_t i = 0; i < AttrNames.size(); ++i) {
        if (AttrNames[i] == name) {
            return AttrValues[i];
        }
    }
    return std::string();
}

std::int32_t TXMLTag::GetAttributeInt(const std::string& name) const {
    return StrToInt(GetAttribute(name));
}

// --- The document ----------------------------------------------------------------------------

namespace {

// Why the bytes from begin on are not the prolog, and where they first differ.
std::pair<std::string, std::size_t> PrologFault(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        return {"a byte-order mark before the prolog; save the file as UTF-8 without one", 0};
    }
    std::size_t at = 0;
    while (at < text.size() && at < Prolog.size() && text[at] == Prolog[at]) {
        ++at;
    }
    if (at == 0 && !text.empty() && IsBlank(static_cast<std::uint8_t>(text[0]))) {
        return {"blanks before the prolog", 0};
    }
    if (at == Prolog.size() - 2 && text.size() > at && text[at] == ' ') {
        return {"the prolog holds more than version=\"1.0\" (an encoding attribute?); it must be "
                "exactly " +
                    std::string(Prolog),
                at};
    }
    return {"the file must start with exactly " + std::string(Prolog), at};
}

} // namespace

bool TXMLFile::LoadFromStream(TMemoryStream& stream, TProgressProc progress) {
    Root.reset();
    Error.clear();
    ErrorLine = ErrorColumn = 0;
    const std::size_t begin = stream.Position();
    const std::string_view text(reinterpret_cast<const char*>(stream.Data()) + begin,
                                stream.Size() - begin);
    // Line and column (both from 1, the column in bytes) of the byte at offset from begin.
    auto place = [&](std::size_t offset) {
        ErrorLine = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++ErrorLine;
                lineStart = i + 1;
            }
        }
        ErrorColumn = static_cast<std::int32_t>(offset - lineStart + 1);
    };
    char prolog[Prolog.size()];
    if (stream.Read(prolog, sizeof prolog) != Prolog.size() ||
        std::string_view(prolog, sizeof prolog) != Prolog) {
        auto [why, at] = PrologFault(text);
        Error = std::move(why);
        place(at);
        return false;
    }
    Reader reader(stream, progress);
    Root = reader.ReadTag(1);
    if (Root == nullptr) {
        Error = reader.Error.empty() ? "the document holds no element" : reader.Error;
        place(reader.ErrorAt >= begin ? reader.ErrorAt - begin : 0);
    }
    return Root != nullptr;
}
