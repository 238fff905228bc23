// Member names and description texts of a disc made from tracks.
#include "DiscTexts.h"

#include <cstdint>
#include <optional>
#include <set>

namespace {

// The code points of text when it is valid UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF); nothing when it is not.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        int length = 0;
        char32_t c = 0;
        // The lead byte gives the length and the top bits. C0 and C1 could start nothing but
        // overlong forms, and leads above F4 would exceed U+10FFFF, so these ranges leave them
        // out.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // A character cut off by the end of the text makes the whole text invalid. This check also
        // keeps the loop below inside the text.
        if (at + static_cast<std::size_t>(length) > text.size()) {
            return std::nullopt;
        }
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(i)]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro
            // sign.
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // least is indexed by length and holds the smallest value that needs that many bytes. It
        // catches what the lead ranges let through: E0 80 80 decodes to 0, below 0x800. The other
        // tests catch F4 90 80 80 and the surrogates from ED A0 80 on.
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(c);
        at += static_cast<std::size_t>(length);
    }
    return out;
}

// Writes the shortest form of c: 0xE9 becomes C3 A9. It does not check c, so callers must pass a
// valid code point, as those from DecodeUtf8 are.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Tabs and line breaks are not blanks here but controls. DescriptionText turns both kinds into a
// space, while CleanNamePart turns controls into _.
bool IsBlank(char32_t c) {
    return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that show nothing but change how the text around them is shown: zero-width
// characters, direction marks, embeddings and isolates, the byte-order mark, the soft hyphen.
bool IsInvisible(char32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Judges by the output built so far, where blanks are already plain spaces and earlier quotes
// already curly. That is why an opening double quote directly followed by a single one opens both,
// while the apostrophe in don't closes.
bool OpensQuote(const std::u32string& before) {
    if (before.empty()) {
        return true;
    }
    const char32_t c = before.back();
    return c == ' ' || c == '(' || c == '[' || c == '{' || c == '-' || c == '/' || c == U'\u201C' ||
           c == U'\u2018' || c == U'\u2014' || c == U'\u2013';
}

// Lower-case ASCII letters, for names compared as file systems that ignore case compare them.
std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        // Bytes of multi-byte characters lie outside A to Z and pass unchanged. The result serves
        // as a comparison key and never becomes a name itself.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// At most limit bytes of text, cut before a character's first byte.
std::string CutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // text[end] is the first byte dropped. If it continues a character, the cut would split that
    // character, so end moves back to its lead byte: with limit 120 and a two-byte character at
    // 119 and 120, 119 bytes remain.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// Cleans one part of a member name: kept characters as they are, blanks as one space, every
// other character as one _ for a run of them.
std::string CleanNamePart(std::string_view part) {
    std::u32string points;
    if (auto decoded = DecodeUtf8(part)) {
        points = std::move(*decoded);
    } else {
        // Bytes that are not UTF-8 (a name from another system's encoding): each byte outside
        // ASCII is one character to replace.
        for (char byte : part) {
            const auto b = static_cast<std::uint8_t>(byte);
            // U+FFFD is among the characters replaced below, so a run of such bytes ends up as one
            // _.
            points.push_back(b < 0x80 ? b : 0xFFFD);
        }
    }
    std::string out;
    // What the last output came from, so that runs collapse. An underscore in the input counts as
    // a kept character, so _? gives two underscores.
    enum { None, Blank, Replaced } last = None;
    for (char32_t c : points) {
        const bool asciiKept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                               c == ',' || c == '+' || c == '(' || c == ')' || c == '!' || c == '~';
        // Dropped without touching last, so an invisible character neither leaves a _ nor splits a
        // run of blanks or replaced characters.
        if (IsInvisible(c)) {
            continue;
        }
        if (IsBlank(c)) {
            if (last != Blank) {
                out.push_back(' ');
            }
            last = Blank;
        } else if (asciiKept ||
                   (c >= 0xA0 && !IsControl(c) && c != 0xFFFD && c != 0xFFFE && c != 0xFFFF)) {
            AppendUtf8(out, c);
            last = None;
        } else {
            if (last != Replaced) {
                out.push_back('_');
            }
            last = Replaced;
        }
    }
    return out;
}

} // namespace

std::string DescriptionText(std::string_view text) {
    std::u32string points;
    if (auto decoded = DecodeUtf8(text)) {
        points = std::move(*decoded);
    } else {
        for (char byte : text) {
            // A Latin-1 byte equals its code point. Bytes 80 to 9F thus become control characters
            // and turn into spaces below.
            points.push_back(static_cast<std::uint8_t>(byte)); // Latin-1
        }
    }
    std::u32string out;
    for (char32_t c : points) {
        if (IsControl(c) || IsBlank(c)) {
            // Looks at the output, not the input, so leading blanks vanish and blanks around a
            // dropped character still merge into one.
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
        } else if (c == 0xFEFF || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            continue; // byte-order marks, embeddings and isolates would garble the line
        } else if (c == '"') {
            out.push_back(OpensQuote(out) ? U'\u201C' : U'\u201D');
        } else if (c == '\'') {
            out.push_back(OpensQuote(out) ? U'\u2018' : U'\u2019');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    // Counts code points before encoding, so the cut never splits a UTF-8 sequence; the result may
    // be longer than 200 bytes. The cut can expose a space at the end, hence the second trim.
    if (out.size() > 200) {
        out.resize(200);
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
    }
    std::string utf8;
    for (char32_t c : out) {
        AppendUtf8(utf8, c);
    }
    return utf8;
}

std::string MemberNameFor(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // A dot in first place starts no extension: .mp3 is all stem, and trimming its dot gives the
    // name mp3.
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    std::string stem = CleanNamePart(fileName.substr(0, hasExtension ? dot : fileName.size()));
    std::string extension = hasExtension ? CleanNamePart(fileName.substr(dot + 1)) : "";
    // Strips the front set from the start and the back set from the end. A text made up of such
    // characters alone becomes empty, and an empty set strips nothing.
    const auto trimmed = [](std::string text, std::string_view front, std::string_view back) {
        const std::size_t first = text.find_first_not_of(front);
        text.erase(0, first == std::string::npos ? text.size() : first);
        const std::size_t last = text.find_last_not_of(back);
        text.erase(last == std::string::npos ? 0 : last + 1);
        return text;
    };
    // Trims before the cut so that leading dots and blanks don't use up the 120 bytes, and again
    // after it because the cut may leave a blank or dot at the end. As an example, My: Song?.mp3
    // becomes My_ Song_.mp3.
    stem = trimmed(CutUtf8(trimmed(stem, ". ", ". "), 120), "", ". ");
    extension = CutUtf8(trimmed(extension, " .", " ."), 16);
    if (stem.empty()) {
        stem = "track";
    }
    return extension.empty() ? stem : stem + "." + extension;
}

std::vector<std::string> UniqueMemberNames(const std::vector<std::string>& fileNames,
                                           const std::vector<std::string>& reserved) {
    std::set<std::string> taken;
    for (const std::string& name : reserved) {
        // Both sides of every lookup must go through Folded; a name stored as written would be
        // missed when its case differs.
        taken.insert(Folded(name));
    }
    std::vector<std::string> names;
    for (const std::string& fileName : fileNames) {
        std::string name = MemberNameFor(fileName);
        if (taken.count(Folded(name)) > 0) {
            const std::size_t dot = name.rfind('.');
            const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
            const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
            // Counts up until a name is free, starting at 2 for each clash. The files a.mp3, A.mp3
            // and a-2.mp3 become a.mp3, A-2.mp3 and a-2-2.mp3, since the second result already
            // takes the third name.
            for (int k = 2;; ++k) {
                name = stem + "-" + std::to_string(k) + extension;
                if (taken.count(Folded(name)) == 0) {
                    break;
                }
            }
        }
        taken.insert(Folded(name));
        names.push_back(name);
    }
    return names;
}

std::string TitleFromFileName(std::string_view fileName) {
    // The folder goes first: in v1.2/song the last dot belongs to the folder, and cutting there
    // first would leave v1.
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        fileName = fileName.substr(0, dot);
    }
    return DescriptionText(fileName);
}
