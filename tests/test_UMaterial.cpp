// Tests of materials: reading material files (defaults, refusals, name tables, INI conventions).
#include "UMaterial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds INI text from memory to TMaterial::LoadFromStream and checks the fields it leaves behind.
// Most tests pass only a body to Loaded, which puts this header in front and expects success;
// tests that vary the header or expect a refusal call LoadText on a material of their own. Two
// sets of defaults matter: the constructor's, which survive a refused file, and the file defaults,
// which an accepted file gives to keys it leaves out. They differ in Color and Lighting, which is
// how the tests tell the two apart.
const std::string Header = "[FileType]\nid=material\nversion=1.0\n";

// The material belongs to the caller, so its fields can still be examined after a refusal. The
// stream receives the text's size, so no end marker is needed.
bool LoadText(TMaterial& material, const std::string& text) {
    TMemoryStream stream(text.data(), text.size());
    return material.LoadFromStream(stream);
}

// Uses EXPECT_TRUE because the fatal ASSERT macros work only in functions returning void. After a
// failed load the test therefore goes on with whatever the material holds.
TMaterial Loaded(const std::string& body) {
    TMaterial material;
    EXPECT_TRUE(LoadText(material, Header + body)) << body;
    return material;
}

// Compares exactly, without a tolerance, so a component must be the very float that the literal
// gives.
void ExpectColor(const TColor4f& color, float r, float g, float b, float a) {
    EXPECT_EQ(color, (TColor4f{r, g, b, a}));
}

// These are the values that RefusedFilesChangeNothing expects to find untouched, above all
// Lighting true and a white Color with alpha 0.
TEST(MaterialFile, ConstructorValuesWithoutContext) {
    const TMaterial m;
    ExpectColor(m.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    ExpectColor(m.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    ExpectColor(m.Specular, 0, 0, 0, 1.0f);
    ExpectColor(m.Emission, 0, 0, 0, 1.0f);
    ExpectColor(m.Color, 1.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(m.Lighting);
    // The GL constants are plain integer macros; the cast gives both sides the same unsigned type.
    EXPECT_EQ(m.AlphaFunc, static_cast<GLenum>(GL_ALWAYS));
    EXPECT_EQ(m.Prepared, 0);
    EXPECT_EQ(m.TextureHandle, 0u);
    EXPECT_FALSE(m.CompressionAvailable); // no context is current here
}

// The header alone is a complete file. Color goes from white with alpha 0 to 0.9 with alpha 1 and
// Lighting from true to false, so loading must write the defaults and not just keep the
// constructor's values.
TEST(MaterialFile, MinimalFileGivesTheFileDefaults) {
    const TMaterial m = Loaded("");
    ExpectColor(m.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    ExpectColor(m.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    ExpectColor(m.Specular, 0, 0, 0, 1.0f);
    ExpectColor(m.Emission, 0, 0, 0, 1.0f);
    EXPECT_EQ(m.Shininess, 0.0f);
    ExpectColor(m.Color, 0.9f, 0.9f, 0.9f, 1.0f);
    EXPECT_FALSE(m.AlphaTest);
    EXPECT_EQ(m.AlphaFunc, static_cast<GLenum>(GL_ALWAYS));
    EXPECT_EQ(m.AlphaRef, 0.0f);
    EXPECT_FALSE(m.Blend);
    EXPECT_EQ(m.BlendSrc, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(m.BlendDst, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(m.PolygonModeFront, static_cast<GLenum>(GL_FILL));
    EXPECT_EQ(m.PolygonModeBack, static_cast<GLenum>(GL_FILL));
    EXPECT_EQ(m.ShadeModel, static_cast<GLenum>(GL_SMOOTH));
    EXPECT_FALSE(m.Lighting);
    EXPECT_TRUE(m.Interpolation);
    EXPECT_TRUE(m.ZWrite);
    EXPECT_EQ(m.Name, "");
    EXPECT_EQ(m.TextureFile, "");
    EXPECT_EQ(m.AlphaTextureFile, "");
    EXPECT_TRUE(m.TextureRepeat);
    EXPECT_EQ(m.RefR, 0.0f);
    EXPECT_EQ(m.Prepared, 0);
}

TEST(MaterialFile, RefusedFilesChangeNothing) {
    // Both settings differ from the constructor's values, so a file that was refused only after
    // being partly applied would show.
    const std::string body = "[lighting]\nenabled=false\n[name]\nname=x\n";
    // The id and version are compared as text: 1.00 is not 1.0, and Material is not material.
    // Leaving out either key, or its section, also refuses the file.
    const std::string files[] = {
        "",
        body,
        "[FileType]\nid=material\nversion=1.00\n" + body,
        "[FileType]\nid=Material\nversion=1.0\n" + body,
        "[FileType]\nid=material\n" + body,
        "[FileType]\nversion=1.0\n" + body,
        "[FileType]\nid=material\nversion=\n" + body,
        "[Other]\nid=material\nversion=1.0\n" + body,
        "id=material\nversion=1.0\n" + body, // keys before any section belong to none
        // Only the first FileType section counts.
        "[FileType]\nid=mesh\n[FileType]\nid=material\nversion=1.0\n" + body,
    };
    for (const std::string& text : files) {
        TMaterial m;
        EXPECT_FALSE(LoadText(m, text)) << text;
        EXPECT_TRUE(m.Lighting) << text;
        EXPECT_EQ(m.Name, "") << text;
        // Catches file defaults written before the refusal, since those would turn Color into 0.9
        // with alpha 1.
        ExpectColor(m.Color, 1, 1, 1, 0);
    }
    // The header follows the same INI rules as the body: names ignore case, blanks and quotes are
    // stripped, CR LF is accepted, and the last line needs no line end.
    const std::string accepted[] = {
        "[filetype]\nID=material\nVersion=1.0\n",
        "  [ FileType ]  \r\n  id = material \r\n version =\"1.0\"\r\n",
        "[FileType]\nid=\"material\"\nversion=1.0",
    };
    for (const std::string& text : accepted) {
        TMaterial m;
        EXPECT_TRUE(LoadText(m, text)) << text;
    }
}

TEST(MaterialFile, BooleansAreTrueOnlyForExactlyTrue) {
    // An empty value is not a missing key. Empty reads as false even for zwrite, whose default is
    // true; only leaving the key out brings the default back.
    const struct {
        std::string Value; // "(missing)" leaves the key out
        bool Lighting;     // default false
        bool ZWrite;       // default true
    } cases[] = {
        {"true", true, true},   {"\"true\"", true, true},   {"  true  ", true, true},
        {"True", false, false}, {"1", false, false},        {"yes", false, false},
        {"", false, false},     {"(missing)", false, true},
    };
    for (const auto& c : cases) {
        const std::string line = c.Value == "(missing)" ? "" : "enabled=" + c.Value + "\n";
        // The same line goes into two sections with opposite defaults, so a value that was ignored
        // would show in one of them.
        const TMaterial m = Loaded("[lighting]\n" + line + "[zwrite]\n" + line);
        EXPECT_EQ(m.Lighting, c.Lighting) << c.Value;
        EXPECT_EQ(m.ZWrite, c.ZWrite) << c.Value;
    }
    // Repeat and interpolation default to true, blend and alphatest to false, so each of these
    // results differs from its default.
    EXPECT_FALSE(Loaded("[texture]\nrepeat=yes\n").TextureRepeat);
    EXPECT_FALSE(Loaded("[interpolation]\nenabled=1\n").Interpolation);
    EXPECT_TRUE(Loaded("[blend]\nenabled=true\n").Blend);
    EXPECT_TRUE(Loaded("[alphatest]\nenabled=true\n").AlphaTest);
}

TEST(MaterialFile, RealValues) {
    // The whole value must be a plain decimal number: 1.5abc does not yield 1.5 but falls back to
    // 0.2. A decimal comma, hexadecimal, inf and nan fall back too, although strtof would take
    // some of them. Double quotes are removed before parsing, single quotes are not.
    const struct {
        std::string Value;
        float Expected; // the default 0.2 when not a number
    } cases[] = {
        {"0.5", 0.5f},       {"1", 1.0f},     {"-2.25", -2.25f}, {"1e-1", 0.1f}, {" 0.25 ", 0.25f},
        {"\"0.75\"", 0.75f}, {"+3", 3.0f},    {".5", 0.5f},      {"0.1", 0.1f},  {"0,5", 0.2f},
        {"", 0.2f},          {"inf", 0.2f},   {"nan", 0.2f},     {"0x10", 0.2f}, {"1.5abc", 0.2f},
        {"1 2", 0.2f},       {"'0.5'", 0.2f},
    };
    for (const auto& c : cases) {
        const TMaterial m = Loaded("[ambient]\nr=" + c.Value + "\n");
        EXPECT_EQ(m.Ambient[0], c.Expected) << c.Value;
        // Green is not in the file, so it must keep its default whatever happens to red.
        EXPECT_EQ(m.Ambient[1], 0.2f);
    }
    // Rounded once to the nearest float from the decimal text.
    EXPECT_EQ(Loaded("[shininess]\nv=0.3333333333333333\n").Shininess, 1.0f / 3.0f);
}

TEST(MaterialFile, EveryKeyReachesItsField) {
    // Components within a colour have different values, so swapped keys would show, and each
    // on/off switch is set against its default. A new key needs both a line here and a check
    // below.
    const TMaterial m = Loaded("[ambient]\nr=0.1\ng=0.2\nb=0.3\na=0.4\n"
                               "[diffuse]\nr=0.5\ng=0.6\nb=0.7\na=0.8\n"
                               "[specular]\nr=1\ng=2\nb=3\na=4\n"
                               "[emission]\nr=5\ng=6\nb=7\na=8\n"
                               "[shininess]\nv=64\n"
                               "[color]\nr=0.5\n" // the others keep their defaults
                               "[alphatest]\nenabled=true\nmode=GL_GEQUAL\nthreshold=0.25\n"
                               "[blend]\nenabled=true\nmodesrc=GL_SRC_ALPHA\n"
                               "modedst=GL_ONE_MINUS_SRC_ALPHA\n"
                               "[polygonmode]\nfront=GL_LINE\nback=GL_LINE\n"
                               "[shademodel]\nmode=flat\n"
                               "[lighting]\nenabled=true\n"
                               "[interpolation]\nenabled=false\n"
                               "[zwrite]\nenabled=false\n"
                               "[name]\nname=Chrome Ball\n"
                               "[alphatexture]\nfile=mask.bmp\nref_r=1\nref_g=0.5\nref_b=0.25\n"
                               "[texture]\nfile=tex/Ball.png\nrepeat=false\n");
    ExpectColor(m.Ambient, 0.1f, 0.2f, 0.3f, 0.4f);
    ExpectColor(m.Diffuse, 0.5f, 0.6f, 0.7f, 0.8f);
    ExpectColor(m.Specular, 1, 2, 3, 4);
    ExpectColor(m.Emission, 5, 6, 7, 8);
    EXPECT_EQ(m.Shininess, 64.0f);
    // Defaults apply per key, not per section: only red is given, so green and blue stay 0.9 and
    // alpha 1.
    ExpectColor(m.Color, 0.5f, 0.9f, 0.9f, 1.0f);
    EXPECT_TRUE(m.AlphaTest);
    EXPECT_EQ(m.AlphaFunc, static_cast<GLenum>(GL_GEQUAL));
    EXPECT_EQ(m.AlphaRef, 0.25f);
    EXPECT_TRUE(m.Blend);
    EXPECT_EQ(m.BlendSrc, static_cast<GLenum>(GL_SRC_ALPHA));
    EXPECT_EQ(m.BlendDst, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(m.PolygonModeFront, static_cast<GLenum>(GL_LINE));
    EXPECT_EQ(m.PolygonModeBack, static_cast<GLenum>(GL_LINE));
    EXPECT_EQ(m.ShadeModel, static_cast<GLenum>(GL_FLAT));
    EXPECT_TRUE(m.Lighting);
    EXPECT_FALSE(m.Interpolation);
    EXPECT_FALSE(m.ZWrite);
    EXPECT_EQ(m.Name, "Chrome Ball");
    EXPECT_EQ(m.AlphaTextureFile, "mask.bmp");
    EXPECT_EQ(m.RefR, 1.0f);
    EXPECT_EQ(m.RefG, 0.5f);
    EXPECT_EQ(m.RefB, 0.25f);
    EXPECT_EQ(m.TextureFile, "tex/Ball.png");
    EXPECT_FALSE(m.TextureRepeat);
}

TEST(MaterialFile, NameTables) {
    // Names match exactly, with case and the GL_ prefix; anything else, even an empty value, gives
    // GL_ALWAYS.
    const std::pair<const char*, GLenum> alphaFuncs[] = {
        {"GL_NEVER", GL_NEVER},
        {"GL_LESS", GL_LESS},
        {"GL_EQUAL", GL_EQUAL},
        {"GL_LEQUAL", GL_LEQUAL},
        {"GL_GREATER", GL_GREATER},
        {"GL_NOTEQUAL", GL_NOTEQUAL},
        {"GL_GEQUAL", GL_GEQUAL},
        {"GL_ALWAYS", GL_ALWAYS},
        {"GL_less", GL_ALWAYS},
        {"LESS", GL_ALWAYS},
        {"", GL_ALWAYS},
    };
    for (const auto& [name, value] : alphaFuncs) {
        EXPECT_EQ(Loaded(std::string("[alphatest]\nmode=") + name + "\n").AlphaFunc, value) << name;
    }
    // Source and destination accept the same names, so each one is tried in both.
    // GL_CONSTANT_COLOR is a real OpenGL factor but not an accepted name, so it ends up as GL_ONE
    // like a misspelt one.
    const std::pair<const char*, GLenum> factors[] = {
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
        {"GL_ONE", GL_ONE},
        {"gl_zero", GL_ONE},
        {"GL_CONSTANT_COLOR", GL_ONE},
    };
    for (const auto& [name, value] : factors) {
        const TMaterial m =
            Loaded(std::string("[blend]\nmodesrc=") + name + "\nmodedst=" + name + "\n");
        EXPECT_EQ(m.BlendSrc, value) << name;
        EXPECT_EQ(m.BlendDst, value) << name;
    }
    // The fallback here is not the default: a missing key gives GL_SMOOTH, but a value other than
    // exactly smooth, even an empty one, gives GL_FLAT.
    const std::pair<const char*, GLenum> shadeModels[] = {
        {"smooth", GL_SMOOTH}, {"flat", GL_FLAT}, {"Smooth", GL_FLAT}, {"", GL_FLAT}};
    for (const auto& [name, value] : shadeModels) {
        EXPECT_EQ(Loaded(std::string("[shademodel]\nmode=") + name + "\n").ShadeModel, value)
            << name;
    }
    // Only GL_LINE changes the mode. GL_POINT is valid in OpenGL, yet it loads as GL_FILL.
    const std::pair<const char*, GLenum> polygonModes[] = {
        {"GL_LINE", GL_LINE}, {"GL_FILL", GL_FILL}, {"GL_POINT", GL_FILL}, {"gl_line", GL_FILL}};
    for (const auto& [name, value] : polygonModes) {
        const TMaterial m =
            Loaded(std::string("[polygonmode]\nfront=") + name + "\nback=" + name + "\n");
        EXPECT_EQ(m.PolygonModeFront, value) << name;
        EXPECT_EQ(m.PolygonModeBack, value) << name;
    }
}

TEST(MaterialFile, IniConventions) {
    // Section and key names ignore case; values do not.
    EXPECT_EQ(Loaded("[Ambient]\nR=0.5\n").Ambient[0], 0.5f);
    EXPECT_EQ(Loaded("[NAME]\nNaMe=Mixed Case\n").Name, "Mixed Case");
    // CR LF lines, blanks around names and values, one pair of double quotes removed.
    EXPECT_EQ(Loaded("[name]\r\n\t name \t= \"  padded  \" \r\n").Name, "  padded  ");
    // Only the outer pair goes, so the inner quotes become part of the name.
    EXPECT_EQ(Loaded("[name]\nname=\"\"x\"\"\n").Name, "\"x\"");
    EXPECT_EQ(Loaded("[name]\nname='x'\n").Name, "'x'");
    // A quote without its partner is kept as an ordinary character.
    EXPECT_EQ(Loaded("[name]\nname=\"x\n").Name, "\"x");
    // The line is split at the first equals sign; later ones belong to the value.
    EXPECT_EQ(Loaded("[name]\nname=a=b\n").Name, "a=b");
    // The first section and the first key of a name count.
    const TMaterial first = Loaded("[ambient]\nr=0.5\nr=0.6\n[AMBIENT]\nr=0.7\ng=0.1\n");
    // Red stays 0.5 against both the repeated key and the repeated section.
    EXPECT_EQ(first.Ambient[0], 0.5f);
    // The second section is not merged into the first: its g=0.1 is ignored although the first
    // section has no g, so green is the default 0.2.
    EXPECT_EQ(first.Ambient[1], 0.2f);
    // Lines that are neither sections nor keys are passed over.
    EXPECT_EQ(Loaded("; comment\n[name]\njunk line\n;name=no\nname=yes\n").Name, "yes");
    // At most 2047 characters of a value.
    EXPECT_EQ(Loaded("[name]\nname=" + std::string(3000, 'n') + "\n").Name, std::string(2047, 'n'));
    // No line end at the end of the file, bytes outside ASCII kept.
    EXPECT_EQ(Loaded("[name]\nname=K\xC3\xBCgel").Name, "K\xC3\xBCgel");
    // A file name resets the image found earlier.
    EXPECT_EQ(Loaded("[texture]\nfile=\"a b.png\"\n").TextureImage, nullptr);
}

} // namespace
