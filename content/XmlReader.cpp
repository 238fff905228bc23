// The XML reader. A document either yields a complete tree or none; nothing is recovered.
#include "XmlReader.h"

#include "Convert.h"

#include <cstring>
#include <string_view>
#include <utility>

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
    // Notes the first failure only: the elements around it fail in turn.
    void Broke(std::size_t at, std::string why) {
        if (Error.empty()) {
            Error = std::move(why);
            ErrorAt = at;
        }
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

std::unique_ptr<TXMLTag> Reader::ReadTag(std::int32_t depth) {
    const std::size_t start = Stream.Position();
    if (Progress != nullptr) {
        Progress(Percent(start, Size));
    }
    // On failure the stream goes back to where this element began; the element and the
    // children it already holds are destroyed with the unique_ptr. why names the rule broken at
    // the stream's position; a child's failure has said it already.
    auto fail = [&](std::string why = {}) {
        if (!why.empty()) {
            Broke(Stream.Position(), std::move(why));
        }
        Stream.Seek(start);
        return std::unique_ptr<TXMLTag>();
    };
    if (depth > MaxXMLDepth) {
        return fail("elements nest deeper than " + std::to_string(MaxXMLDepth) + " levels");
    }
    std::uint8_t c = 0;
    if (!SkipUntil('<')) {
        return fail("the document ends where an element should start");
    }
    Stream.ReadByte(c);
    auto tag = std::make_unique<TXMLTag>();
    tag->Name = ReadName();
    const std::string ends = "the document ends inside <" + tag->Name + ">";

    // Attributes, up to "/" or ">".
    for (;;) {
        SkipBlanks();
        if (!Stream.PeekByte(c)) {
            return fail(ends);
        }
        if (c == '/') {
            return tag; // empty-element tag; the "/" and what follows are left for the caller
        }
        if (c == '>') {
            tag->EmptyTag = false;
            break;
        }
        if (!IsNameChar(c)) {
            return fail(UnexpectedInTag(c, tag->Name));
        }
        const std::string name = ReadName();
        if (!Stream.PeekByte(c) || c != '=') {
            if (Stream.PeekByte(c) && IsBlank(c)) {
                return fail("a blank after the attribute name " + name + "; write " + name +
                            "=\"value\" with no blanks around =");
            }
            if (Stream.PeekByte(c) && !IsNameChar(c) && c != '/' && c != '>') {
                return fail(UnexpectedInTag(c, tag->Name));
            }
            return fail("the attribute " + name + " has no =\"value\"");
        }
        Stream.ReadByte(c);
        std::string value;
        if (Stream.PeekByte(c) && (c == '"' || c == '\'')) {
            Stream.ReadByte(c);
            if (!ReadQuoted(value)) {
                return fail("the value of " + name + " is never closed by a quote");
            }
        }
        tag->AddAttribute(name, value);
    }

    // Text up to the next "<"; an end tag right there makes this a text element.
    const std::size_t afterStartTag = Stream.Position(); // on the ">"
    Stream.ReadByte(c);
    const std::size_t textStart = Stream.Position();
    if (!SkipUntil('<')) {
        return fail(ends + " without its end tag");
    }
    const std::size_t textEnd = Stream.Position();
    Stream.ReadByte(c);
    if (!Stream.PeekByte(c)) {
        return fail(ends + " without its end tag");
    }
    if (c == '/') {
        Stream.ReadByte(c);
        const std::size_t endTag = Stream.Position();
        if (const std::string endName = ReadName(); endName != tag->Name) {
            Stream.Seek(endTag);
            return fail("the end tag </" + endName + "> does not close <" + tag->Name + ">");
        }
        tag->Text = Trim(std::string_view(Data + textStart, textEnd - textStart));
        tag->HasText = !tag->Text.empty();
        return tag; // the end tag's ">" is left unread
    }

    // Child elements; text between and after them is passed over.
    Stream.Seek(afterStartTag);
    tag->Text.clear();
    std::unique_ptr<TXMLTag> child = ReadTag(depth + 1);
    SkipUntil('<');
    if (!child) {
        return fail();
    }
    for (;;) {
        tag->AddChild(std::move(child));
        if (!Stream.ReadByte(c) || !Stream.PeekByte(c)) {
            return fail(ends + " without its end tag");
        }
        if (c == '/') {
            Stream.ReadByte(c);
            const std::size_t endTag = Stream.Position();
            const std::string endName = ReadName();
            if (endName == tag->Name) {
                return tag;
            }
            Stream.Seek(endTag);
            return fail("the end tag </" + endName + "> does not close <" + tag->Name + ">");
        }
        Stream.Seek(Stream.Position() - 1); // back to the "<"
        child = ReadTag(depth + 1);
        SkipUntil('<');
        if (!child) {
            return fail();
        }
    }
}

} // namespace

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
