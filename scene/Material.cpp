// Materials: reading material files, building their textures and applying their state.
#include "Material.h"

#include "Convert.h"
#include "ImagePool.h"

#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#ifndef GL_COMPRESSED_RGBA_ARB
#define GL_COMPRESSED_RGBA_ARB 0x84EE
#endif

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

GLenum AlphaFuncByName(const std::string& name) {
    static const std::pair<const char*, GLenum> table[] = {
        {"GL_NEVER", GL_NEVER},   {"GL_LESS", GL_LESS},       {"GL_EQUAL", GL_EQUAL},
        {"GL_LEQUAL", GL_LEQUAL}, {"GL_GREATER", GL_GREATER}, {"GL_NOTEQUAL", GL_NOTEQUAL},
        {"GL_GEQUAL", GL_GEQUAL},
    };
    for (const auto& [text, value] : table) {
        if (name == text) {
            return value;
        }
    }
    return GL_ALWAYS;
}

GLenum BlendFactorByName(const std::string& name) {
    static const std::pair<const char*, GLenum> table[] = {
        {"GL_ZERO", GL_ZERO},
        {"GL_SRC_COLOR", GL_SRC_COLOR},
        {"GL_ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
        {"GL_DST_COLOR", GL_DST_COLOR},
        {"GL_ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR},
        {"GL_SRC_ALPHA", GL_SRC_ALPHA},
        {"GL_ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
        {"GL_DST_ALPHA", GL_DST_ALPHA},
        {"GL_ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
        {"GL_SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
    };
    for (const auto& [text, value] : table) {
        if (name == text) {
            return value;
        }
    }
    return GL_ONE;
}

void ReadColor(const IniText& ini, const char* section, double rgb, TColor4f& color) {
    color[0] = ini.ReadReal(section, "r", rgb);
    color[1] = ini.ReadReal(section, "g", rgb);
    color[2] = ini.ReadReal(section, "b", rgb);
    color[3] = ini.ReadReal(section, "a", 1.0);
}

} // namespace

TMaterial::TMaterial() {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    CompressionAvailable =
        extensions != nullptr && std::strstr(extensions, "ARB_texture_compression") != nullptr;
}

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
    AlphaFunc = AlphaFuncByName(ini.ReadString("alphatest", "mode", "GL_ALWAYS"));
    AlphaRef = ini.ReadReal("alphatest", "threshold", 0.0);
    Blend = ini.ReadBool("blend", "enabled", false);
    BlendSrc = BlendFactorByName(ini.ReadString("blend", "modesrc", "GL_ONE"));
    BlendDst = BlendFactorByName(ini.ReadString("blend", "modedst", "GL_ONE"));
    const std::string front = ini.ReadString("polygonmode", "front", "GL_FILL");
    if (front == "GL_LINE") {
        PolygonModeFront = GL_LINE;
    } else if (front == "GL_FILL") {
        PolygonModeFront = GL_FILL;
    }
    ShadeModel = ini.ReadString("shademodel", "mode", "smooth") == "smooth" ? GL_SMOOTH : GL_FLAT;
    const std::string back = ini.ReadString("polygonmode", "back", "GL_FILL");
    if (back == "GL_LINE") {
        PolygonModeBack = GL_LINE;
    } else if (back == "GL_FILL") {
        PolygonModeBack = GL_FILL;
    }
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

// ---------------------------------------------------------------------------------------------
// Texture and state.

namespace {

// Whether an alpha-image pixel (bytes B, G, R) matches the reference colour. The channels pair
// crosswise: red against RefB, blue against RefR; material files are written for this pairing.
bool MatchesReference(const std::uint8_t* pixel, double refR, double refG, double refB) {
    const double blue = pixel[0] / 256.0;
    const double green = pixel[1] / 256.0;
    const double red = pixel[2] / 256.0;
    return std::fabs(red - refB) < 0.3 && std::fabs(green - refG) < 0.3 &&
           std::fabs(blue - refR) < 0.3;
}

} // namespace

void TMaterial::BuildTexture(TImagePool& pool) {
    if (Prepared > 0) {
        return;
    }
    if (TextureFile.empty()) {
        Prepared = 1;
        return;
    }
    TextureImage = pool.Find(TextureFile);
    if (TextureImage == nullptr) {
        return;
    }
    const std::int32_t width = TextureImage->Width();
    const std::int32_t height = TextureImage->Height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;

    // The working copy, bottom row first as OpenGL takes it, with alpha 0 in every pixel.
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
    auto row = [&](std::int32_t imageRow) {
        return pixels.data() + rowBytes * static_cast<std::size_t>(height - 1 - imageRow);
    };
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint8_t* source = TextureImage->ScanLine(r);
        std::uint8_t* target = row(r);
        for (std::int32_t c = 0; c < width; ++c) {
            std::memcpy(target + 4 * c, source + 4 * c, 3);
            target[4 * c + 3] = 0;
        }
    }

    if (!AlphaTextureFile.empty()) {
        // Transparent where the alpha image matches the reference colour; pixels that the alpha
        // image does not cover (it is missing or smaller) stay opaque.
        AlphaImage = pool.Find(AlphaTextureFile);
        const std::int32_t alphaWidth = AlphaImage != nullptr ? AlphaImage->Width() : 0;
        const std::int32_t alphaHeight = AlphaImage != nullptr ? AlphaImage->Height() : 0;
        for (std::int32_t r = 0; r < height; ++r) {
            const std::uint8_t* mask = r < alphaHeight ? AlphaImage->ScanLine(r) : nullptr;
            std::uint8_t* target = row(r);
            for (std::int32_t c = 0; c < width; ++c) {
                const bool transparent = mask != nullptr && c < alphaWidth &&
                                         MatchesReference(mask + 4 * c, RefR, RefG, RefB);
                target[4 * c + 3] = transparent ? 0 : 255;
            }
        }
    } else {
        // The colour key: magenta pixels become opaque black, and the alpha test, which passes
        // alpha below 0.5, drops them.
        bool keyed = false;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            std::uint8_t* p = pixels.data() + i;
            if (p[2] > 240 && p[1] < 15 && p[0] > 240) {
                p[0] = 0;
                p[1] = 0;
                p[2] = 0;
                p[3] = 255;
                keyed = true;
            }
        }
        if (keyed) {
            AlphaTest = true;
            AlphaFunc = GL_LESS;
            AlphaRef = 0.5f;
        }
    }

    glGenTextures(1, &TextureHandle);
    glBindTexture(GL_TEXTURE_2D, TextureHandle);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (Interpolation) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    const GLint wrap = TextureRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    gluBuild2DMipmaps(GL_TEXTURE_2D, CompressionAvailable ? GL_COMPRESSED_RGBA_ARB : GL_RGBA, width,
                      height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    Prepared = 1;
}

void TMaterial::Apply() const {
    if (Prepared <= 0) {
        return;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Specular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, Emission.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, Shininess);
    glPolygonMode(GL_FRONT, PolygonModeFront);
    glPolygonMode(GL_BACK, PolygonModeBack);
    glShadeModel(ShadeModel);
    if (TextureHandle > 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, TextureHandle);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (AlphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(AlphaFunc, AlphaRef);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (Blend) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendSrc, BlendDst);
    } else {
        glDisable(GL_BLEND);
    }
    if (Lighting) {
        glEnable(GL_LIGHTING);
    } else {
        glDisable(GL_LIGHTING);
    }
    glColor4fv(Color.data());
    glDepthMask(ZWrite ? GL_TRUE : GL_FALSE);
}
