// Materials: reading material files.
//
// Index:
//   INI text                     read directly from the member's bytes
//   Values by name               GL enumerations, colours, the known keys, the file type
//   Notes on a material file     what the reader met, for the disc check
//   Loading                      TMaterial::LoadFromStream
#include "Material.h"

#include "Convert.h"

#include <optional>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// INI text, read directly from the member's bytes.

constexpr std::size_t MaxValueLength = 2047;

// Only space and tab count. A CR is not blank, so the IniText constructor has to strip it before
// it trims a line.
bool IsIniBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the same memory as the argument, with nothing copied; text made only
// of blanks gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsIniBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsIniBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds only the ASCII letters A to Z, independent of the locale; every other byte, UTF-8
// sequences included, must match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Sections and keys compare without regard to case; the first section of a name and the first
// key of a name in it count. Lines end in LF or CR LF.
class IniText {
public:
    // Splits the text in a single pass and keeps views into it instead of copies, so the memory
    // behind text must outlive this object and stay unchanged. Malformed lines are dropped without
    // an error. Duplicate sections and keys are stored as they come; Read settles which one
    // counts.
    explicit IniText(std::string_view text) {
        Section* current = nullptr;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // Without a final LF, find returns npos and the rest of the text is the last line.
            // Each pass removes at least one character, so the loop ends.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            line = TrimBlanks(line);
            if (!line.empty() && line.front() == '[') {
                // The last bracket closes the name and whatever follows it is ignored: "[ blend ]
                // x" gives "blend". Since the line starts with '[', close is at least 1 and close
                // - 1 cannot wrap.
                const std::size_t close = line.rfind(']');
                if (close != std::string_view::npos) {
                    Sections.push_back({TrimBlanks(line.substr(1, close - 1)), {}});
                    // Taken anew after each push_back, because growing the vector may move its
                    // elements and leave an older pointer dangling.
                    current = &Sections.back();
                }
                // A line that opens with '[' but has no ']' is skipped and current stays put, so
                // the keys below it still go to the section before.
                continue;
            }
            // The first '=' divides the line, so "file=a=b.png" gives the key "file" and the value
            // "a=b.png". Lines ahead of the first section header, or without '=', are dropped.
            const std::size_t equals = line.find('=');
            if (current != nullptr && equals != std::string_view::npos) {
                current->Keys.push_back(
                    {TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1))});
            }
        }
    }

    // The value without one pair of enclosing double quotes, cut to MaxValueLength; none when
    // the section or the key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const {
        for (const Section& s : Sections) {
            if (!EqualIgnoringCase(s.Name, section)) {
                continue;
            }
            for (const auto& [name, raw] : s.Keys) {
                if (EqualIgnoringCase(name, key)) {
                    std::string_view value = raw;
                    // Blanks were trimmed outside the quotes only, so blanks inside them survive.
                    // The size check keeps a lone quote character from counting as both ends.
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                        value = value.substr(1, value.size() - 2);
                    }
                    return std::string(value.substr(0, MaxValueLength));
                }
            }
            return std::nullopt; // only the first section of a name is searched
        }
        return std::nullopt;
    }

    // Keys holds name and value pairs in file order, the values still with their quotes. The views
    // point into the text given to the constructor.
    struct Section {
        std::string_view Name;
        std::vector<std::pair<std::string_view, std::string_view>> Keys;
    };
    const std::vector<Section>& AllSections() const { return Sections; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
        std::optional<std::string> value = Read(section, key);
        return value ? *value : std::string(fallback);
    }

    // True only for exactly "true"; a present but empty value is false.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const {
        // Read has already removed double quotes, so "true" in quotes also counts; "TRUE" and "1"
        // give false, not the fallback.
        std::optional<std::string> value = Read(section, key);
        return value ? *value == "true" : fallback;
    }

    // A decimal number with "."; the fallback when missing, empty or not a number.
    float ReadReal(std::string_view section, std::string_view key, double fallback) const {
        std::optional<std::string> value = Read(section, key);
        double number = fallback;
        if (value) {
            // Parsed into a variable of its own, so a failed parse cannot disturb the fallback
            // held in number.
            double parsed = 0;
            if (ParseDecimalReal(*value, parsed)) {
                number = parsed;
            }
        }
        return static_cast<float>(number);
    }

private:
    // In file order, which matters because Read stops at the first section whose name matches.
    std::vector<Section> Sections;
};

// ---------------------------------------------------------------------------------------------
// Values by name

// The value a name gives in its group, or fallback for a name of no value in that group.
TGLEnum ValueByName(const std::string& name, TGLEnumGroup group, TGLEnum fallback) {
    // The group has to fit as well as the name: "GL_ALWAYS" is in the table, but asked for as a
    // blend factor it yields the fallback.
    return GLEnumFromName(name, group).value_or(fallback);
}

// Each channel falls back by itself: an [ambient] section holding only r=1, read with rgb 0.2,
// gives (1, 0.2, 0.2, 1). Alpha defaults to 1 whatever rgb is.
void ReadColor(const IniText& ini, const char* section, double rgb, TColor4f& color) {
    color[0] = ini.ReadReal(section, "r", rgb);
    color[1] = ini.ReadReal(section, "g", rgb);
    color[2] = ini.ReadReal(section, "b", rgb);
    color[3] = ini.ReadReal(section, "a", 1.0);
}

// The sections and keys the reader looks at; Booleans marked.
struct TKnownKey {
    const char* Section;
    const char* Key;
    bool Boolean;
};
// Used only for the warnings in NotesOn; loading does not consult it. A key newly read in
// TMaterial::LoadFromStream needs a row here too, or files that use it are warned about as having
// an unknown key.
constexpr TKnownKey KnownKeys[] = {
    {"FileType", "id", false},
    {"FileType", "version", false},
    {"name", "name", false},
    {"ambient", "r", false},
    {"ambient", "g", false},
    {"ambient", "b", false},
    {"ambient", "a", false},
    {"diffuse", "r", false},
    {"diffuse", "g", false},
    {"diffuse", "b", false},
    {"diffuse", "a", false},
    {"specular", "r", false},
    {"specular", "g", false},
    {"specular", "b", false},
    {"specular", "a", false},
    {"emission", "r", false},
    {"emission", "g", false},
    {"emission", "b", false},
    {"emission", "a", false},
    {"shininess", "v", false},
    {"color", "r", false},
    {"color", "g", false},
    {"color", "b", false},
    {"color", "a", false},
    {"alphatest", "enabled", true},
    {"alphatest", "mode", false},
    {"alphatest", "threshold", false},
    {"blend", "enabled", true},
    {"blend", "modesrc", false},
    {"blend", "modedst", false},
    {"polygonmode", "front", false},
    {"polygonmode", "back", false},
    {"shademodel", "mode", false},
    {"lighting", "enabled", true},
    {"interpolation", "enabled", true},
    {"zwrite", "enabled", true},
    {"texture", "file", false},
    {"texture", "repeat", true},
    {"alphatexture", "file", false},
    {"alphatexture", "ref_r", false},
    {"alphatexture", "ref_g", false},
    {"alphatexture", "ref_b", false},
};

// Why the FileType key does not say what it must, or empty when it does.
std::string FileTypeFault(const IniText& ini, const char* key, const char* wanted) {
    const std::optional<std::string> value = ini.Read("FileType", key);
    if (!value) {
        return std::string("[FileType] has no ") + key + " key; write " + key + "=" + wanted;
    }
    if (*value == wanted) {
        return {};
    }
    // Read strips double quotes but not single ones, so id='material' arrives with its quotes and
    // gets a message that names the cause.
    if (*value == std::string("'") + wanted + "'") {
        return std::string("[FileType] ") + key + "='" + wanted +
               "': single quotes stay part of the value; write " + key + "=" + wanted;
    }
    return std::string("[FileType] ") + key + " is \"" + *value + "\", not " + wanted;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Notes on a material file

namespace {

// The notes on the text that ini was read from.
TMaterialNotes NotesOn(std::string_view text, const IniText& ini) {
    TMaterialNotes notes;
    const bool byteOrderMark = text.substr(0, 3) == "\xEF\xBB\xBF";
    // Without any LF the whole text is one line to IniText, so its sections and keys are not told
    // apart. Testing this ahead of the FileType keys reports the cause instead of a missing key.
    const bool crOnly =
        text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos;
    if (byteOrderMark) {
        notes.Refusal = "starts with a UTF-8 byte-order mark, which the reader takes as part of "
                        "the first line; save it without one";
    } else if (crOnly) {
        // The chain stops at the first fault found: byte-order mark, line ends, id, then version.
        // One refusal is reported even when several apply.
        notes.Refusal = "its lines end in CR alone; the reader ends lines at LF or CR LF";
    } else if (std::string fault = FileTypeFault(ini, "id", "material"); !fault.empty()) {
        notes.Refusal = std::move(fault);
    } else if (std::string versionFault = FileTypeFault(ini, "version", "1.0");
               !versionFault.empty()) {
        notes.Refusal = std::move(versionFault);
    }
    // When neither key can be read, the fault so far speaks of a missing id key. If no FileType
    // section exists at all, a message about the section replaces it; an existing but empty
    // section keeps the key message, and the byte-order mark and CR messages also stay.
    if (!notes.Refusal.empty() && !ini.Read("FileType", "id") && !ini.Read("FileType", "version")) {
        bool hasSection = false;
        for (const auto& section : ini.AllSections()) {
            hasSection = hasSection || EqualIgnoringCase(section.Name, "FileType");
        }
        if (!hasSection && !byteOrderMark && !crOnly) {
            notes.Refusal = "has no [FileType] section with id=material and version=1.0";
        }
    }
    for (const auto& section : ini.AllSections()) {
        bool knownSection = false;
        for (const TKnownKey& known : KnownKeys) {
            knownSection = knownSection || EqualIgnoringCase(section.Name, known.Section);
        }
        if (!knownSection) {
            notes.Warnings.push_back("unknown section [" + std::string(section.Name) +
                                     "]; the reader passes it over");
            // Leaves out the keys of an unknown section, so it yields one warning and not one for
            // each key as well.
            continue;
        }
        for (const auto& [key, raw] : section.Keys) {
            const TKnownKey* match = nullptr;
            for (const TKnownKey& known : KnownKeys) {
                if (EqualIgnoringCase(section.Name, known.Section) &&
                    EqualIgnoringCase(key, known.Key)) {
                    // No row of KnownKeys repeats a section and key pair, so at most one row
                    // matches and going on after the match changes nothing.
                    match = &known;
                }
            }
            const std::string where = "[" + std::string(section.Name) + "] " + std::string(key);
            if (match == nullptr) {
                notes.Warnings.push_back("unknown key " + where + "; the reader passes it over");
                continue;
            }
            std::string_view value = raw;
            // Removes double quotes the way Read does, so that enabled="true" is judged by the
            // value the loader will see and draws no warning.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // Tested before the Boolean rule, so enabled='true' gets only the warning that
            // explains the quotes. An empty Boolean value falls through to the second warning.
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
                notes.Warnings.push_back(where + "=" + std::string(raw) +
                                         ": single quotes stay part of the value");
            } else if (match->Boolean && value != "true" && value != "false") {
                notes.Warnings.push_back(where + "=" + std::string(raw) +
                                         " reads as false; Booleans are true only when written "
                                         "true");
            }
        }
    }
    return notes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

bool TMaterial::LoadFromStream(TMemoryStream& stream) {
    // ini keeps views into this text, so the stream's content must not change until the last read
    // below. The strings stored in the material are copies and do not depend on it.
    const std::string_view text = stream.View();
    const IniText ini(text);
    // Filled in before the acceptance test, so a refused file has its notes too.
    Notes = NotesOn(text, ini);
    // The values must match exactly, case included; "1.00" is refused. The empty fallback equals
    // neither wanted value, so a missing key refuses the file. On refusal only Notes and Accepted
    // have changed, and the other fields keep what they held.
    Accepted = ini.ReadString("FileType", "id", "") == "material" &&
               ini.ReadString("FileType", "version", "") == "1.0";
    if (!Accepted) {
        return false;
    }
    // Every key in the order of the material file's table.
    ReadColor(ini, "ambient", 0.2, Ambient);
    ReadColor(ini, "diffuse", 0.8, Diffuse);
    ReadColor(ini, "specular", 0.0, Specular);
    ReadColor(ini, "emission", 0.0, Emission);
    Shininess = ini.ReadReal("shininess", "v", 0.0);
    ReadColor(ini, "color", 0.9, Color);
    AlphaTest = ini.ReadBool("alphatest", "enabled", false);
    // There are two fallbacks: the text "GL_ALWAYS" when the key is missing, and gl::Always when
    // the name given is not an alpha function.
    AlphaFunc = ValueByName(ini.ReadString("alphatest", "mode", "GL_ALWAYS"),
                            TGLEnumGroup::AlphaFunc, gl::Always);
    AlphaRef = ini.ReadReal("alphatest", "threshold", 0.0);
    Blend = ini.ReadBool("blend", "enabled", false);
    BlendSrc = ValueByName(ini.ReadString("blend", "modesrc", "GL_ONE"), TGLEnumGroup::BlendFactor,
                           gl::One);
    BlendDst = ValueByName(ini.ReadString("blend", "modedst", "GL_ONE"), TGLEnumGroup::BlendFactor,
                           gl::One);
    // A polygon mode of no known name leaves the mode as it was.
    PolygonModeFront = ValueByName(ini.ReadString("polygonmode", "front", "GL_FILL"),
                                   TGLEnumGroup::PolygonMode, PolygonModeFront);
    // This key takes the plain word "smooth", not an OpenGL name; any other value, "GL_SMOOTH"
    // included, selects flat shading.
    ShadeModel = ini.ReadString("shademodel", "mode", "smooth") == "smooth" ? gl::Smooth : gl::Flat;
    PolygonModeBack = ValueByName(ini.ReadString("polygonmode", "back", "GL_FILL"),
                                  TGLEnumGroup::PolygonMode, PolygonModeBack);
    Lighting = ini.ReadBool("lighting", "enabled", false);
    Interpolation = ini.ReadBool("interpolation", "enabled", true);
    ZWrite = ini.ReadBool("zwrite", "enabled", true);
    Name = ini.ReadString("name", "name", "");
    AlphaTextureFile = ini.ReadString("alphatexture", "file", "");
    // Only the file name is read here. The pointer is cleared so that a material loaded a second
    // time does not keep the image that went with its earlier name; TextureImage is treated the
    // same way below.
    AlphaImage = nullptr;
    RefR = ini.ReadReal("alphatexture", "ref_r", 0.0);
    RefG = ini.ReadReal("alphatexture", "ref_g", 0.0);
    RefB = ini.ReadReal("alphatexture", "ref_b", 0.0);
    TextureFile = ini.ReadString("texture", "file", "");
    TextureImage = nullptr;
    TextureRepeat = ini.ReadBool("texture", "repeat", true);
    return true;
}
