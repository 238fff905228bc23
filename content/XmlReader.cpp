// The XML reader. A document either yields a complete tree or none; nothing is recovered.
#include "XmlReader.h"

#include "Convert.h"

#include <cstring>
#include <string_view>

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

private:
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
    // children it already holds are destroyed with the unique_ptr.
    auto fail = [&] {
        Stream.Seek(start);
        return std::unique_ptr<TXMLTag>();
    };
    if (depth > MaxXMLDepth) {
        return fail();
    }
    std::uint8_t c = 0;
    if (!SkipUntil('<')) {
        return fail();
    }
    Stream.ReadByte(c);
    auto tag = std::make_unique<TXMLTag>();
    tag->Name = ReadName();

    // Attributes, up to "/" or ">".
    for (;;) {
        SkipBlanks();
        if (!Stream.PeekByte(c)) {
            return fail();
        }
        if (c == '/') {
            return tag; // empty-element tag; the "/" and what follows are left for the caller
        }
        if (c == '>') {
            tag->EmptyTag = false;
            break;
        }
        if (!IsNameChar(c)) {
            return fail();
        }
        const std::string name = ReadName();
        if (!Stream.ReadByte(c) || c != '=') {
            return fail();
        }
        std::string value;
        if (Stream.PeekByte(c) && (c == '"' || c == '\'')) {
            Stream.ReadByte(c);
            if (!ReadQuoted(value)) {
                return fail();
            }
        }
        tag->AddAttribute(name, value);
    }

    // Text up to the next "<"; an end tag right there makes this a text element.
    const std::size_t afterStartTag = Stream.Position(); // on the ">"
    Stream.ReadByte(c);
    const std::size_t textStart = Stream.Position();
    if (!SkipUntil('<')) {
        return fail();
    }
    const std::size_t textEnd = Stream.Position();
    Stream.ReadByte(c);
    if (!Stream.PeekByte(c)) {
        return fail();
    }
    if (c == '/') {
        Stream.ReadByte(c);
        if (ReadName() != tag->Name) {
            return fail();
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
            return fail();
        }
        if (c == '/') {
            Stream.ReadByte(c);
            if (ReadName() == tag->Name) {
                return tag;
            }
            return fail();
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

bool TXMLFile::LoadFromStream(TMemoryStream& stream, TProgressProc progress) {
    Root.reset();
    char prolog[Prolog.size()];
    if (stream.Read(prolog, sizeof prolog) != Prolog.size() ||
        std::string_view(prolog, sizeof prolog) != Prolog) {
        return false;
    }
    Reader reader(stream, progress);
    Root = reader.ReadTag(1);
    return Root != nullptr;
}
