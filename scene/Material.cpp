// Materials: reading material files.
#include "Material.h"

#include "Convert.h"

#include <optional>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// INI text, read directly from the member's bytes.

constexpr std::size_t MaxValueLength = 2047;

bool IsIniBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsIniBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsIniBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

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
    explicit IniText(std::string_view text) {
        Section* current = nullptr;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            line = TrimBlanks(line);
            if (!line.empty() && line.front() == '[') {
                const std::size_t close = line.rfind(']');
                if (close != std::string_view::npos) {
                    Sections.push_back({TrimBlanks(line.substr(1, close - 1)), {}});
                    current = &Sections.back();
                }
                continue;
            }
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

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
        std::optional<std::string> value = Read(section, key);
        return value ? *value : std::string(fallback);
    }

    // True only for exactly "true"; a present but empty value is false.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const {
        std::optional<std::string> value = Read(section, key);
        return value ? *value == "true" : fallback;
    }

    // A decimal number with "."; the fallback when missing, empty or not a number.
    float ReadReal(std::string_view section, std::string_view key, double fallback) const {
        std::optional<std::string> value = Read(section, key);
        double number = fallback;
        if (value) {
            double parsed = 0;
            if (ParseDecimalReal(*value, parsed)) {
                number = parsed;
            }
        }
        return static_cast<float>(number);
    }

private:
    struct Section {
        std::string_view Name;
        std::vector<std::pair<std::string_view, std::string_view>> Keys;
    };
    std::vector<Section> Sections;
};

// The value a name gives in its group, or fallback for a name of no value in that group.
TGLEnum ValueByName(const std::string& name, TGLEnumGroup group, TGLEnum fallback) {
    return GLEnumFromName(name, group).value_or(fallback);
}

void ReadColor(const IniText& ini, const char* section, double rgb, TColor4f& color) {
    color[0] = ini.ReadReal(section, "r", rgb);
    color[1] = ini.ReadReal(section, "g", rgb);
    color[2] = ini.ReadReal(section, "b", rgb);
    color[3] = ini.ReadReal(section, "a", 1.0);
}

} // namespace

bool TMaterial::LoadFromStream(TMemoryStream& stream) {
    const IniText ini(stream.View());
    if (ini.ReadString("FileType", "id", "") != "material" ||
        ini.ReadString("FileType", "version", "") != "1.0") {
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
    ShadeModel = ini.ReadString("shademodel", "mode", "smooth") == "smooth" ? gl::Smooth : gl::Flat;
    PolygonModeBack = ValueByName(ini.ReadString("polygonmode", "back", "GL_FILL"),
                                  TGLEnumGroup::PolygonMode, PolygonModeBack);
    Lighting = ini.ReadBool("lighting", "enabled", false);
    Interpolation = ini.ReadBool("interpolation", "enabled", true);
    ZWrite = ini.ReadBool("zwrite", "enabled", true);
    Name = ini.ReadString("name", "name", "");
    AlphaTextureFile = ini.ReadString("alphatexture", "file", "");
    AlphaImage = nullptr;
    RefR = ini.ReadReal("alphatexture", "ref_r", 0.0);
    RefG = ini.ReadReal("alphatexture", "ref_g", 0.0);
    RefB = ini.ReadReal("alphatexture", "ref_b", 0.0);
    TextureFile = ini.ReadString("texture", "file", "");
    TextureImage = nullptr;
    TextureRepeat = ini.ReadBool("texture", "repeat", true);
    return true;
}
