// Tests of materials: reading material files (defaults, refusals, name tables, INI conventions),
// and, in a real OpenGL context, their textures and state.
#include "GLTestContext.h"
#include "ImagePool.h"
#include "Material.h"
#include "Renderer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <QImage>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Every test text that should be accepted through Loaded starts with this section, so a test body
// holds just the settings it is about. The last line end matters: the body's first section must
// begin on a line of its own.
const std::string Header = "[FileType]\nid=material\nversion=1.0\n";

// Reads the text into the material as it stands, without resetting it first. Loading twice into
// one object therefore shows what a second load replaces and what it keeps, which the tests of the
// notes and of the polygon mode depend on.
bool LoadText(TMaterial& material, const std::string& text) {
    TMemoryStream stream(text.data(), text.size());
    return material.LoadFromStream(stream);
}

// Returns a new material read from Header plus the body. The check is an EXPECT because the ASSERT
// macros work only in functions returning void; after a refused file the test goes on with
// whatever the material holds, and the body is printed.
TMaterial Loaded(const std::string& body) {
    TMaterial material;
    EXPECT_TRUE(LoadText(material, Header + body)) << body;
    return material;
}

// Compares the floats exactly, without a tolerance, so expected values must be the floats nearest
// to the decimal text. The parentheses keep the macro from splitting the braced list at its
// commas. A failure is reported at this line, not at the caller's.
void ExpectColor(const TColor4f& color, float r, float g, float b, float a) {
    EXPECT_EQ(color, (TColor4f{r, g, b, a}));
}

// These are the values before any file is read. Two of them differ from what an accepted file
// gives by default: Color is white with alpha 0 here and 0.9 with alpha 1 there, and Lighting is
// on here and off there. The refusal test uses that difference to detect a material that was
// touched.
TEST(MaterialFile, ConstructorValuesWithoutContext) {
    const TMaterial m;
    ExpectColor(m.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    ExpectColor(m.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    ExpectColor(m.Specular, 0, 0, 0, 1.0f);
    ExpectColor(m.Emission, 0, 0, 0, 1.0f);
    ExpectColor(m.Color, 1.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(m.Lighting);
    EXPECT_EQ(m.AlphaFunc, gl::Always);
    EXPECT_EQ(m.Prepared, 0);
}

// With no section but the header, the reader still writes its own defaults over the constructor's:
// Lighting goes from true to false and Color from 1, 1, 1, 0 to 0.9, 0.9, 0.9, 1.
TEST(MaterialFile, MinimalFileGivesTheFileDefaults) {
    const TMaterial m = Loaded("");
    ExpectColor(m.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    ExpectColor(m.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    ExpectColor(m.Specular, 0, 0, 0, 1.0f);
    ExpectColor(m.Emission, 0, 0, 0, 1.0f);
    EXPECT_EQ(m.Shininess, 0.0f);
    ExpectColor(m.Color, 0.9f, 0.9f, 0.9f, 1.0f);
    EXPECT_FALSE(m.AlphaTest);
    EXPECT_EQ(m.AlphaFunc, gl::Always);
    EXPECT_EQ(m.AlphaRef, 0.0f);
    EXPECT_FALSE(m.Blend);
    EXPECT_EQ(m.BlendSrc, gl::One);
    EXPECT_EQ(m.BlendDst, gl::One);
    EXPECT_EQ(m.PolygonModeFront, gl::Fill);
    EXPECT_EQ(m.PolygonModeBack, gl::Fill);
    EXPECT_EQ(m.ShadeModel, gl::Smooth);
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
    // Both settings differ from a new material's values, so a reader that applied part of a file
    // before refusing it would be noticed.
    const std::string body = "[lighting]\nenabled=false\n[name]\nname=x\n";
    // The id and the version are compared as text: 1.00 is refused although it equals 1.0 as a
    // number, and Material is refused for its capital letter. A missing or empty entry is refused
    // as well.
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
        // Catches a reader that fills in its defaults before it decides to refuse, since Color
        // would then be 0.9, 0.9, 0.9, 1.
        ExpectColor(m.Color, 1, 1, 1, 0);
    }
    // Accepted variants of the header: other letter case in section and key names, blanks inside
    // the brackets and around the equals sign, CR LF line ends, quoted values, and a last line
    // without a line end.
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

// While it reads, the reader notes why it refuses a file or what it passes over in one it
// takes; the next load replaces the notes.
TEST(MaterialFile, TheReaderNotesWhatItMet) {
    // One material goes through all three loads, so that Accepted and Notes left over from one
    // load would show up in the next.
    TMaterial m;
    // The first three bytes are the UTF-8 byte-order mark. Only a part of the message is looked
    // for, so the rest of its wording may change without breaking the test.
    EXPECT_FALSE(LoadText(m, "\xEF\xBB\xBF[FileType]\nid=material\nversion=1.0\n"));
    EXPECT_FALSE(m.Accepted);
    EXPECT_NE(m.Notes.Refusal.find("byte-order mark"), std::string::npos) << m.Notes.Refusal;

    // The file is taken in spite of three oddities: an unknown key in a known section, an unknown
    // section, and a Boolean that is not written true. The whole list is compared, so the warnings
    // must come in this order with exactly this wording.
    EXPECT_TRUE(LoadText(m, "[FileType]\nid=material\nversion=1.0\n[diffuse]\nred=1\n"
                            "[lightning]\n[zwrite]\nenabled=yes\n"));
    EXPECT_TRUE(m.Accepted);
    EXPECT_EQ(m.Notes.Refusal, "");
    EXPECT_EQ(
        m.Notes.Warnings,
        (std::vector<std::string>{
            "unknown key [diffuse] red; the reader passes it over",
            "unknown section [lightning]; the reader passes it over",
            "[zwrite] enabled=yes reads as false; Booleans are true only when written true"}));

    // This refusal must replace the empty one of the load before and clear its three warnings.
    EXPECT_FALSE(LoadText(m, "[FileType]\nid=mesh\nversion=1.0\n"));
    EXPECT_FALSE(m.Accepted);
    EXPECT_EQ(m.Notes.Refusal, "[FileType] id is \"mesh\", not material");
    EXPECT_TRUE(m.Notes.Warnings.empty());
}

TEST(MaterialFile, BooleansAreTrueOnlyForExactlyTrue) {
    // The same line goes into two sections with opposite defaults, which tells a value read as
    // false from a missing key: True gives false in both, while a missing key gives false for
    // lighting and true for zwrite. An empty value counts as present and reads as false.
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
        const TMaterial m = Loaded("[lighting]\n" + line + "[zwrite]\n" + line);
        EXPECT_EQ(m.Lighting, c.Lighting) << c.Value;
        EXPECT_EQ(m.ZWrite, c.ZWrite) << c.Value;
    }
    // The remaining Booleans, each given a value that must move it away from its default: repeat
    // and interpolation start true and read false from yes and 1, blend and alphatest start false
    // and read true.
    EXPECT_FALSE(Loaded("[texture]\nrepeat=yes\n").TextureRepeat);
    EXPECT_FALSE(Loaded("[interpolation]\nenabled=1\n").Interpolation);
    EXPECT_TRUE(Loaded("[blend]\nenabled=true\n").Blend);
    EXPECT_TRUE(Loaded("[alphatest]\nenabled=true\n").AlphaTest);
}

TEST(MaterialFile, RealValues) {
    // A text counts as a number only as a whole. For 1.5abc the result is the default 0.2 and not
    // 1.5, and a decimal comma, a hexadecimal number, inf and nan fall back in the same way.
    // Blanks around the value and one pair of double quotes do no harm.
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
        // Green is not in the file, so it must have its default whatever happened to red.
        EXPECT_EQ(m.Ambient[1], 0.2f);
    }
    // Rounded once to the nearest float from the decimal text.
    EXPECT_EQ(Loaded("[shininess]\nv=0.3333333333333333\n").Shininess, 1.0f / 3.0f);
}

TEST(MaterialFile, EveryKeyReachesItsField) {
    // The four channels of ambient, diffuse, specular and emission each get different numbers, so
    // that two swapped keys would show. Specular and emission go above 1, which also shows that
    // the reader does not clamp them.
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
    ExpectColor(m.Color, 0.5f, 0.9f, 0.9f, 1.0f);
    EXPECT_TRUE(m.AlphaTest);
    // The GL macros are plain int constants while the field is unsigned; the cast gives both sides
    // of the comparison the same type.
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
    // Each name of the table sets the fields of its own group and no other.
    std::map<TGLEnumGroup, int> names;
    // Takes the entries from the table itself, so a name added there is tested without a change
    // here, apart from the counts below.
    for (const TGLEnumName& entry : GLEnumNames()) {
        const std::string name(entry.Name);
        // One name is written to five keys of three groups at once. GL_LINE, for example, must set
        // both polygon modes and leave the alpha function at Always and both blend factors at One.
        const TMaterial m = Loaded("[alphatest]\nmode=" + name + "\n[blend]\nmodesrc=" + name +
                                   "\nmodedst=" + name + "\n[polygonmode]\nfront=" + name +
                                   "\nback=" + name + "\n");
        // The entry's own value where the key belongs to its group, otherwise the default. Entries
        // of the shade model group match none of the five keys, so for them all five fields must
        // show their defaults.
        const auto expected = [&](TGLEnumGroup group, TGLEnum fallback) {
            return entry.Group == group ? entry.Value : fallback;
        };
        EXPECT_EQ(m.AlphaFunc, expected(TGLEnumGroup::AlphaFunc, gl::Always)) << name;
        EXPECT_EQ(m.BlendSrc, expected(TGLEnumGroup::BlendFactor, gl::One)) << name;
        EXPECT_EQ(m.BlendDst, expected(TGLEnumGroup::BlendFactor, gl::One)) << name;
        EXPECT_EQ(m.PolygonModeFront, expected(TGLEnumGroup::PolygonMode, gl::Fill)) << name;
        EXPECT_EQ(m.PolygonModeBack, expected(TGLEnumGroup::PolygonMode, gl::Fill)) << name;
        // Reports name every value a material holds by the name that reads it.
        EXPECT_EQ(GLEnumToName(entry.Value), name);
        // Counts the entries of each group. The comparison after the loop covers the whole map, so
        // an entry more or less fails, and so does a new group.
        ++names[entry.Group];
    }
    // The eight alpha functions, the eleven blend factors of material files, two polygon modes
    // and two shade models.
    EXPECT_EQ(names, (std::map<TGLEnumGroup, int>{{TGLEnumGroup::AlphaFunc, 8},
                                                  {TGLEnumGroup::BlendFactor, 11},
                                                  {TGLEnumGroup::PolygonMode, 2},
                                                  {TGLEnumGroup::ShadeModel, 2}}));
    // Names compare exactly; other names give the defaults, and leave a polygon mode as it was.
    for (const char* name : {"GL_less", "LESS", "", "gl_zero", "GL_CONSTANT_COLOR", "GL_POINT",
                             "gl_line", " GL_LINE_", "GL_SMOOTH"}) {
        const TMaterial m = Loaded(std::string("[alphatest]\nmode=") + name +
                                   "\n[blend]\nmodesrc=" + name + "\nmodedst=" + name +
                                   "\n[polygonmode]\nfront=" + name + "\nback=" + name + "\n");
        EXPECT_EQ(m.AlphaFunc, gl::Always) << name;
        EXPECT_EQ(m.BlendSrc, gl::One) << name;
        EXPECT_EQ(m.BlendDst, gl::One) << name;
        // Fill appears here because Loaded starts from a new material, whose polygon modes are
        // Fill already; the material loaded twice below shows that an unknown name keeps the old
        // value.
        EXPECT_EQ(m.PolygonModeFront, gl::Fill) << name;
        EXPECT_EQ(m.PolygonModeBack, gl::Fill) << name;
    }
    // A polygon mode of no known name keeps the one read before, not the default.
    TMaterial twice = Loaded("[polygonmode]\nfront=GL_LINE\nback=GL_LINE\n");
    // Needs LoadText on the same object, as Loaded would start anew. One mode has an unknown name
    // and the other an empty value, and both must stay at GL_LINE.
    EXPECT_TRUE(LoadText(twice, Header + "[polygonmode]\nfront=GL_POINT\nback=\n"));
    EXPECT_EQ(twice.PolygonModeFront, gl::Line);
    EXPECT_EQ(twice.PolygonModeBack, gl::Line);
    // The shade model is a word of its own, not an OpenGL name.
    const std::pair<const char*, TGLEnum> shadeModels[] = {{"smooth", gl::Smooth},
                                                           {"flat", gl::Flat},
                                                           {"Smooth", gl::Flat},
                                                           {"GL_SMOOTH", gl::Flat},
                                                           {"", gl::Flat}};
    // Only the exact word smooth gives smooth shading; any other text here, even an empty one,
    // gives flat. That differs from a missing key, for which the default is smooth.
    for (const auto& [name, value] : shadeModels) {
        EXPECT_EQ(Loaded(std::string("[shademodel]\nmode=") + name + "\n").ShadeModel, value)
            << name;
    }
    // A value outside the table is reported as its number.
    EXPECT_EQ(GLEnumToName(0x8001), "32769");
}

TEST(MaterialFile, IniConventions) {
    // Section and key names ignore case; values do not.
    EXPECT_EQ(Loaded("[Ambient]\nR=0.5\n").Ambient[0], 0.5f);
    EXPECT_EQ(Loaded("[NAME]\nNaMe=Mixed Case\n").Name, "Mixed Case");
    // CR LF lines, blanks around names and values, one pair of double quotes removed.
    EXPECT_EQ(Loaded("[name]\r\n\t name \t= \"  padded  \" \r\n").Name, "  padded  ");
    // Only the outermost pair of quotes goes: of two quotes on each side, one stays on each side.
    EXPECT_EQ(Loaded("[name]\nname=\"\"x\"\"\n").Name, "\"x\"");
    EXPECT_EQ(Loaded("[name]\nname='x'\n").Name, "'x'");
    // A quote without a partner at the other end is part of the value.
    EXPECT_EQ(Loaded("[name]\nname=\"x\n").Name, "\"x");
    EXPECT_EQ(Loaded("[name]\nname=a=b\n").Name, "a=b");
    // The first section and the first key of a name count.
    const TMaterial first = Loaded("[ambient]\nr=0.5\nr=0.6\n[AMBIENT]\nr=0.7\ng=0.1\n");
    EXPECT_EQ(first.Ambient[0], 0.5f);
    // The second section of the same name is ignored as a whole. Its g=0.1 does not fill the gap
    // left by the first one, so green has the default 0.2.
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

// ---------------------------------------------------------------------------------------------
// Textures and state, in a real OpenGL context.

using Rgba = std::array<int, 4>; // red, green, blue, alpha

// A PNG of width x height pixels given top row first.
std::string Png(int width, int height, const std::vector<Rgba>& pixels) {
    // This format keeps colour and alpha independent. A premultiplied one would round the colours
    // of nearly transparent pixels, such as 1, 2, 3 with alpha 4 used below, and they could not be
    // compared exactly.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels lie row after row: in an image 2 wide, x = 1 and y = 3 select element 7. The
            // list must hold at least width times height entries.
            const Rgba& p = pixels[static_cast<std::size_t>(y * width + x)];
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return testsupport::EncodeImage(image, "PNG");
}

// Level 0 of the texture as red, green, blue, alpha, its bottom row first.
std::vector<Rgba> Texels(GLuint texture, int& width, int& height) {
    // The texture stays bound on return. Callers may go on to query it, as the mipmap test does
    // when it asks for the height of level 2.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
    // Packs the rows without padding, so the level fills exactly the width * height * 4 bytes
    // reserved above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<Rgba> texels;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // The bytes arrive as blue, green, red, alpha; taking offsets 2, 1, 0, 3 puts them in the
        // order of Rgba.
        texels.push_back({bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]});
    }
    return texels;
}

std::vector<Rgba> Texels(GLuint texture) {
    int width = 0;
    int height = 0;
    return Texels(texture, width, height);
}

// Asks about whichever texture is bound to GL_TEXTURE_2D, so the caller has to bind the right one
// first.
GLint TexParameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// Gives each test its own context, renderer, temporary directory and image pool. A test usually
// fills the pool with AddImages, reads a material from text, has the renderer prepare it against
// the pool, and then reads textures or state back from OpenGL.
class MaterialGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }

    void SetUp() override {
        // Without a valid context nothing below can work; a fatal failure in SetUp also keeps
        // googletest from running the test body.
        ASSERT_TRUE(Context.Valid());
        Renderer = std::make_unique<TRenderer>(WithoutCompression(), &GLTestContext::Resolve);
    }
    // Destroys the renderer while the context still exists. The materials of the test body are
    // gone by then, as they are its local variables.
    void TearDown() override { Renderer.reset(); }

    // The context's offer without texture compression, so that texels read back exactly.
    static TGLOffer WithoutCompression() {
        TGLOffer offer = TGLOffer::OfCurrentContext();
        // A reference, so erasing below changes the offer that is returned.
        std::string& extensions = offer.Extensions;
        for (std::size_t at;
             (at = extensions.find("ARB_texture_compression")) != std::string::npos;) {
            // Searches from the beginning again until the text is gone, because longer names may
            // contain it too: GL_ARB_texture_compression_bptc turns into GL__bptc. Matching by
            // whole names would need the separators handled as well.
            extensions.erase(at, std::strlen("ARB_texture_compression"));
        }
        return offer;
    }

    // Puts the images into an archive and loads every one into Pool.
    void AddImages(const std::vector<testsupport::ZipMember>& images) {
        // Images take the route of real files, through an archive and a resource, and are found
        // later under their member names, the ones used in file= lines. A failed ASSERT leaves
        // only this helper, not the test that called it.
        ASSERT_TRUE(testsupport::WriteZip(Dir / "images.zip", images));
        TResource resource;
        resource.AddSource((Dir / "images.zip").string());
        for (const auto& image : images) {
            ASSERT_TRUE(Pool.Load(image.Name, resource)) << image.Name;
        }
    }

    TMaterial Material(const std::string& body) { return Loaded(body); }

    // Declared before the renderer and the pool, so it is constructed first and destroyed last.
    GLTestContext Context;
    // Keyed by the material: each one goes before another may take its place.
    std::unique_ptr<TRenderer> Renderer;
    testsupport::TempDir Dir;
    TImagePool Pool;
};

TEST_F(MaterialGL, ColourKeyTurnsMagentaIntoOpaqueBlackAndSetsTheAlphaTest) {
    // The pixels stand on both sides of the key's limits. Red 241 counts and 240 does not, green
    // 14 counts and 15 does not, and blue 241 still counts. The last pixel has alpha 128 to show
    // that the image's own alpha does not matter.
    AddImages(
        {{"keyed.png",
          Png(4, 1,
              {{255, 15, 255, 255}, {241, 14, 241, 255}, {240, 0, 255, 255}, {255, 0, 241, 128}})},
         {"plain.png", Png(2, 1, {{255, 16, 255, 255}, {10, 20, 30, 255}})}});
    // The file asks for no alpha test and names another function and threshold, so the values
    // checked after preparation can only come from the colour key.
    TMaterial keyed = Material("[alphatest]\nenabled=false\nmode=GL_GREATER\nthreshold=0.1\n"
                               "[texture]\nfile=keyed.png\n");
    Renderer->PrepareMaterial(keyed, Pool);
    ASSERT_EQ(keyed.Prepared, 1);
    ASSERT_GT(Renderer->TextureOf(keyed), 0u);
    EXPECT_EQ(keyed.TextureImage, Pool.Find("keyed.png"));
    // Unkeyed pixels keep their colour with alpha 0, whatever alpha the image had.
    EXPECT_EQ(
        Texels(Renderer->TextureOf(keyed)),
        (std::vector<Rgba>{{255, 15, 255, 0}, {0, 0, 0, 255}, {240, 0, 255, 0}, {0, 0, 0, 255}}));
    // Keyed texels have alpha 255 and the others 0, the reverse of the usual meaning. A test for
    // less than 0.5 therefore lets the unkeyed texels through and drops the keyed ones.
    EXPECT_TRUE(keyed.AlphaTest);
    EXPECT_EQ(keyed.AlphaFunc, static_cast<GLenum>(GL_LESS));
    EXPECT_EQ(keyed.AlphaRef, 0.5f);

    TMaterial plain = Material("[alphatest]\nenabled=true\nmode=GL_GREATER\nthreshold=0.25\n"
                               "[texture]\nfile=plain.png\n");
    Renderer->PrepareMaterial(plain, Pool);
    EXPECT_EQ(Texels(Renderer->TextureOf(plain)),
              (std::vector<Rgba>{{255, 16, 255, 0}, {10, 20, 30, 0}}));
    // Green 16 is too high for the key, so no pixel is keyed and the settings from the file must
    // survive preparation.
    EXPECT_TRUE(plain.AlphaTest);
    EXPECT_EQ(plain.AlphaFunc, static_cast<GLenum>(GL_GREATER));
    EXPECT_EQ(plain.AlphaRef, 0.25f);
    // The image in the pool is never changed.
    const std::uint8_t* source = Pool.Find("keyed.png")->ScanLine(0);
    // Byte 2 of the second pixel, at four bytes a pixel. Red and blue are both 241 in that pixel,
    // so the byte is 241 in either channel order; it would be 0 if the key had been written into
    // the pooled image instead of a copy.
    EXPECT_EQ(source[4 + 2], 241);
}

TEST_F(MaterialGL, AlphaTextureTestsChannelsCrosswiseAgainstTheReference) {
    // A texel gets alpha 0 only if all three mask channels lie near their references; one channel
    // outside makes it 255. References are crossed: ref_r goes with the blue channel and ref_b
    // with the red one, so with ref_r=1 the mask pixel 76, 76, 180 matches and 77, 76, 180 does
    // not. The mask's own alpha is not consulted, and texels beyond the end of a mask get 255.
    const struct {
        const char* Refs; // ref_r, ref_g, ref_b lines
        std::vector<Rgba> Mask;
        std::vector<int> Alpha; // expected alpha of the 8 texels
    } cases[] = {
        // Reference 0: channels 0 to 76 lie within 0.3, 77 and above do not.
        {"ref_r=0\nref_g=0\nref_b=0\n",
         {{76, 76, 76, 255}, {77, 0, 0, 255}, {0, 77, 0, 255}, {0, 0, 77, 255}, {0, 0, 0, 0}},
         {0, 255, 255, 255, 0, 255, 255, 255}},
        // Reference 1: channels 180 to 255.
        {"ref_r=1\nref_g=1\nref_b=1\n",
         {{180, 180, 180, 255}, {179, 255, 255, 255}, {255, 255, 255, 255}, {255, 179, 255, 255}},
         {0, 255, 0, 255, 255, 255, 255, 255}},
        // ref_r 1 makes blue pixels transparent, not red ones.
        {"ref_r=1\nref_g=0\nref_b=0\n",
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {76, 76, 180, 255}, {77, 76, 180, 255}},
         {0, 255, 0, 255, 255, 255, 255, 255}},
    };
    std::vector<Rgba> colours;
    for (int i = 0; i < 8; ++i) {
        // Gives each texel its own colour, from 0, 200, 0 up to 210, 60, 49, so a shifted or
        // altered texel is noticed. Alpha 99 must not appear in any result.
        colours.push_back({i * 30, 200 - i * 20, 7 * i, 99});
    }
    std::vector<testsupport::ZipMember> images{{"colours.png", Png(8, 1, colours)}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        images.push_back({"mask" + std::to_string(i) + ".png",
                          Png(static_cast<int>(cases[i].Mask.size()), 1, cases[i].Mask)});
    }
    AddImages(images);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string mask = "mask" + std::to_string(i) + ".png";
        TMaterial material = Material("[alphatexture]\nfile=" + mask + "\n" + cases[i].Refs +
                                      "[texture]\nfile=colours.png\n");
        Renderer->PrepareMaterial(material, Pool);
        ASSERT_EQ(material.Prepared, 1);
        EXPECT_EQ(material.AlphaImage, Pool.Find(mask));
        EXPECT_FALSE(material.AlphaTest) << "an alpha texture sets no alpha test";
        const std::vector<Rgba> texels = Texels(Renderer->TextureOf(material));
        ASSERT_EQ(texels.size(), 8u);
        for (std::size_t t = 0; t < 8; ++t) {
            // The colour must come through unchanged from the texture image, and only the alpha is
            // taken from the mask.
            const Rgba expected{colours[t][0], colours[t][1], colours[t][2], cases[i].Alpha[t]};
            EXPECT_EQ(texels[t], expected) << cases[i].Refs << " texel " << t;
        }
        // The next pass builds another material in the same place, so the renderer has to drop
        // what it keeps for this one first.
        Renderer->ReleaseMaterial(material);
    }
}

TEST_F(MaterialGL, AlphaImageSmallerOrMissingLeavesUncoveredPixelsOpaque) {
    AddImages({{"texture.png", Png(4, 2, std::vector<Rgba>(8, {1, 2, 3, 4}))},
               {"small.png", Png(2, 1, {{0, 0, 0, 255}, {0, 0, 0, 255}})}});
    // Without ref lines the black pixels match the default references and become transparent. The
    // alpha image is laid pixel for pixel at the top left; if it were stretched over the texture,
    // all eight alphas would be 0.
    TMaterial small = Material("[alphatexture]\nfile=small.png\n[texture]\nfile=texture.png\n");
    Renderer->PrepareMaterial(small, Pool);
    std::vector<int> alpha;
    for (const Rgba& texel : Texels(Renderer->TextureOf(small))) {
        alpha.push_back(texel[3]);
    }
    // Bottom row first: the alpha image covers the left half of the top row.
    EXPECT_EQ(alpha, (std::vector<int>{255, 255, 255, 255, 0, 0, 255, 255}));

    TMaterial missing = Material("[alphatexture]\nfile=absent.png\n[texture]\nfile=texture.png\n");
    Renderer->PrepareMaterial(missing, Pool);
    // A missing alpha image does not stop preparation, unlike a missing texture image, which
    // leaves Prepared at 0. All texels then become opaque, with 255 in place of the image's own
    // alpha 4.
    ASSERT_EQ(missing.Prepared, 1);
    EXPECT_EQ(missing.AlphaImage, nullptr);
    for (const Rgba& texel : Texels(Renderer->TextureOf(missing))) {
        EXPECT_EQ(texel, (Rgba{1, 2, 3, 255}));
    }
}

TEST_F(MaterialGL, ImageBottomRowIsTheFirstTextureRowAndMipmapsAreBuilt) {
    // One colour for each row, from the top: red, green, blue, grey. That makes the vertical order
    // of the texture readable from single texels.
    AddImages({{"stripes.png", Png(2, 4,
                                   {{255, 0, 0, 255},
                                    {255, 0, 0, 255},
                                    {0, 255, 0, 255},
                                    {0, 255, 0, 255},
                                    {0, 0, 255, 255},
                                    {0, 0, 255, 255},
                                    {9, 9, 9, 255},
                                    {9, 9, 9, 255}})}});
    TMaterial material = Material("[texture]\nfile=stripes.png\n");
    Renderer->PrepareMaterial(material, Pool);
    int width = 0;
    int height = 0;
    const std::vector<Rgba> texels = Texels(Renderer->TextureOf(material), width, height);
    ASSERT_EQ(width, 2);
    ASSERT_EQ(height, 4);
    // With two texels to a row, indices 0, 2 and 6 start the first, second and fourth texture
    // rows, which are the image's grey, blue and red ones. Alpha is 0 because there is neither a
    // keyed pixel nor an alpha texture.
    EXPECT_EQ(texels[0], (Rgba{9, 9, 9, 0}));
    EXPECT_EQ(texels[2], (Rgba{0, 0, 255, 0}));
    EXPECT_EQ(texels[6], (Rgba{255, 0, 0, 0}));
    GLint lastLevel = 0;
    // The levels of a 2 x 4 texture are 2 x 4, 1 x 2 and 1 x 1, so level 2 has height 1 if the
    // chain is complete. The query relies on Texels having left the texture bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_HEIGHT, &lastLevel);
    EXPECT_EQ(lastLevel, 1);
    GLint env = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_MODULATE);
}

TEST_F(MaterialGL, FilteringWrappingAndCompression) {
    AddImages({{"t.png", Png(2, 2, std::vector<Rgba>(4, {50, 60, 70, 255}))}});
    // The first body uses the defaults, interpolation and repeating; the second turns both off,
    // which must change the two filters and both wrap directions.
    const struct {
        const char* Body;
        GLint Min;
        GLint Mag;
        GLint Wrap;
    } cases[] = {
        {"[texture]\nfile=t.png\n", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
        {"[interpolation]\nenabled=false\n[texture]\nfile=t.png\nrepeat=false\n",
         GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE},
    };
    for (const auto& c : cases) {
        TMaterial material = Material(c.Body);
        Renderer->PrepareMaterial(material, Pool);
        glBindTexture(GL_TEXTURE_2D, Renderer->TextureOf(material));
        EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), c.Min) << c.Body;
        EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), c.Mag) << c.Body;
        EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), c.Wrap) << c.Body;
        EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), c.Wrap) << c.Body;
        Renderer->ReleaseMaterial(material);
    }

    // Compressed where the renderer takes the context's compression.
    const TGLOffer offer = TGLOffer::OfCurrentContext();
    // What the context offers varies from machine to machine, so the checks compare with this flag
    // instead of demanding compression.
    const bool offered = offer.Has("ARB_texture_compression");
    // A second renderer in the same context, given the full offer. The fixture's renderer got the
    // offer with the extension removed and must not compress even where the context could.
    TRenderer compressing(offer, &GLTestContext::Resolve);
    EXPECT_EQ(compressing.CompressesTextures(), offered);
    EXPECT_FALSE(Renderer->CompressesTextures());
    TMaterial compressed = Loaded("[texture]\nfile=t.png\n");
    compressing.PrepareMaterial(compressed, Pool);
    glBindTexture(GL_TEXTURE_2D, compressing.TextureOf(compressed));
    GLint isCompressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &isCompressed);
    EXPECT_EQ(isCompressed != 0, offered);
    TMaterial uncompressed = Material("[texture]\nfile=t.png\n");
    Renderer->PrepareMaterial(uncompressed, Pool);
    glBindTexture(GL_TEXTURE_2D, Renderer->TextureOf(uncompressed));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &isCompressed);
    EXPECT_EQ(isCompressed, 0);
}

TEST_F(MaterialGL, PreparationHappensOnce) {
    AddImages({{"t.png", Png(1, 1, {{1, 2, 3, 4}})}});
    // A material that names no texture still counts as prepared, with 0 as its texture.
    TMaterial none = Material("");
    Renderer->PrepareMaterial(none, Pool);
    EXPECT_EQ(none.Prepared, 1);
    EXPECT_EQ(Renderer->TextureOf(none), 0u);

    // The pool holds t.png, and names in it are case-sensitive, so T.png is not found and the
    // material stays unprepared.
    TMaterial missing = Material("[texture]\nfile=T.png\n");
    Renderer->PrepareMaterial(missing, Pool);
    EXPECT_EQ(missing.Prepared, 0);
    EXPECT_EQ(Renderer->TextureOf(missing), 0u);
    EXPECT_EQ(missing.TextureImage, nullptr);

    TMaterial textured = Material("[texture]\nfile=t.png\n");
    Renderer->PrepareMaterial(textured, Pool);
    const GLuint handle = Renderer->TextureOf(textured);
    ASSERT_GT(handle, 0u);
    // The material is already prepared, so this call must keep its texture instead of making
    // another.
    Renderer->PrepareMaterial(textured, Pool);
    EXPECT_EQ(Renderer->TextureOf(textured), handle);
    GLuint next = 0;
    glGenTextures(1, &next);
    // Counts on the driver giving out texture names in sequence: a texture made by the second call
    // would have taken handle + 1, and this one would have come out higher.
    EXPECT_EQ(next, handle + 1) << "the second call made no texture";
    glDeleteTextures(1, &next);
}

// The state Apply sets, read back from OpenGL.
struct AppliedState {
    // Of the back face only the diffuse colour is read, as a sample that shows whether the
    // material is set for both faces.
    std::array<GLfloat, 4> Ambient{}, Diffuse{}, Specular{}, Emission{}, BackDiffuse{};
    GLfloat Shininess = 0;
    GLint PolygonModes[2]{};
    GLint ShadeModel = 0;
    bool Texture2D = false;
    GLint TextureBinding = 0;
    bool AlphaTest = false;
    GLint AlphaFunc = 0;
    GLfloat AlphaRef = 0;
    bool Blend = false;
    GLint BlendSrc = 0, BlendDst = 0;
    bool Lighting = false;
    std::array<GLfloat, 4> Color{};
    GLboolean DepthMask = GL_FALSE;

    // Only queries, so taking a snapshot does not disturb the state under test. It needs the
    // context to be current and reads the texture binding of the active texture unit.
    static AppliedState Read() {
        AppliedState s;
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, s.Ambient.data());
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, s.Diffuse.data());
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, s.Specular.data());
        glGetMaterialfv(GL_FRONT, GL_EMISSION, s.Emission.data());
        glGetMaterialfv(GL_BACK, GL_DIFFUSE, s.BackDiffuse.data());
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &s.Shininess);
        // This query writes two values, the mode of front faces and then that of back faces, so it
        // needs the array of two.
        glGetIntegerv(GL_POLYGON_MODE, s.PolygonModes);
        glGetIntegerv(GL_SHADE_MODEL, &s.ShadeModel);
        s.Texture2D = glIsEnabled(GL_TEXTURE_2D);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.TextureBinding);
        s.AlphaTest = glIsEnabled(GL_ALPHA_TEST);
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.AlphaFunc);
        glGetFloatv(GL_ALPHA_TEST_REF, &s.AlphaRef);
        s.Blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC, &s.BlendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.BlendDst);
        s.Lighting = glIsEnabled(GL_LIGHTING);
        glGetFloatv(GL_CURRENT_COLOR, s.Color.data());
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.DepthMask);
        return s;
    }

    // Compares every field, floats exactly. A field added to the struct and filled in Read joins
    // the comparison of snapshots without further work.
    bool operator==(const AppliedState&) const = default;
};

TEST_F(MaterialGL, ApplySetsTheMaterialsState) {
    AddImages({{"t.png", Png(1, 1, {{1, 2, 3, 4}})}});
    // Some sections are left incomplete on purpose: specular sets only red and emission only
    // green, so the others must reach OpenGL with their defaults, and the back polygon mode must
    // stay at fill while the front one becomes lines.
    TMaterial full = Material("[ambient]\nr=0.1\ng=0.2\nb=0.3\na=0.4\n"
                              "[diffuse]\nr=0.5\ng=0.6\nb=0.7\na=0.8\n"
                              "[specular]\nr=0.25\n[emission]\ng=0.75\n[shininess]\nv=32\n"
                              "[color]\nr=0.5\ng=0.25\nb=0.125\na=0.75\n"
                              "[alphatest]\nenabled=true\nmode=GL_GEQUAL\nthreshold=0.5\n"
                              "[blend]\nenabled=true\nmodesrc=GL_SRC_ALPHA\nmodedst=GL_ZERO\n"
                              "[polygonmode]\nfront=GL_LINE\n[shademodel]\nmode=flat\n"
                              "[lighting]\nenabled=true\n[zwrite]\nenabled=false\n"
                              "[texture]\nfile=t.png\n");
    TMaterial plain = Material("");
    // Both are prepared before either is applied, because Apply does nothing for an unprepared
    // material.
    Renderer->PrepareMaterial(full, Pool);
    Renderer->PrepareMaterial(plain, Pool);
    // Reads the error flag once preparation is over, so that an error found at the end of the test
    // points to Apply.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Renderer->Apply(full);
    const AppliedState a = AppliedState::Read();
    EXPECT_EQ(a.Ambient, (std::array<GLfloat, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(a.Diffuse, (std::array<GLfloat, 4>{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(a.BackDiffuse, a.Diffuse);
    EXPECT_EQ(a.Specular, (std::array<GLfloat, 4>{0.25f, 0, 0, 1}));
    EXPECT_EQ(a.Emission, (std::array<GLfloat, 4>{0, 0.75f, 0, 1}));
    EXPECT_EQ(a.Shininess, 32.0f);
    EXPECT_EQ(a.PolygonModes[0], GL_LINE);
    EXPECT_EQ(a.PolygonModes[1], GL_FILL);
    EXPECT_EQ(a.ShadeModel, GL_FLAT);
    EXPECT_TRUE(a.Texture2D);
    EXPECT_EQ(a.TextureBinding, static_cast<GLint>(Renderer->TextureOf(full)));
    EXPECT_TRUE(a.AlphaTest);
    EXPECT_EQ(a.AlphaFunc, GL_GEQUAL);
    EXPECT_EQ(a.AlphaRef, 0.5f);
    EXPECT_TRUE(a.Blend);
    EXPECT_EQ(a.BlendSrc, GL_SRC_ALPHA);
    EXPECT_EQ(a.BlendDst, GL_ZERO);
    EXPECT_TRUE(a.Lighting);
    EXPECT_EQ(a.Color, (std::array<GLfloat, 4>{0.5f, 0.25f, 0.125f, 0.75f}));
    EXPECT_EQ(a.DepthMask, GL_FALSE);

    // Follows directly on the full material, so each switch that one turned on has to be turned
    // off again, and depth writing turned back on. An Apply that only enabled things would fail
    // here.
    Renderer->Apply(plain);
    const AppliedState b = AppliedState::Read();
    EXPECT_EQ(b.Ambient, (std::array<GLfloat, 4>{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(b.PolygonModes[0], GL_FILL);
    EXPECT_EQ(b.ShadeModel, GL_SMOOTH);
    EXPECT_FALSE(b.Texture2D);
    EXPECT_FALSE(b.AlphaTest);
    EXPECT_FALSE(b.Blend);
    EXPECT_FALSE(b.Lighting);
    EXPECT_EQ(b.Color, (std::array<GLfloat, 4>{0.9f, 0.9f, 0.9f, 1}));
    EXPECT_EQ(b.DepthMask, GL_TRUE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialGL, ApplyOnAnUnpreparedMaterialLeavesEveryStateAlone) {
    AddImages({{"t.png", Png(1, 1, {{1, 2, 3, 4}})}});
    // Brings OpenGL into a state far from the defaults. If one of the unprepared materials below
    // were applied after all, blending, lighting, the alpha test and depth writing would change
    // and the snapshots would differ.
    TMaterial full = Material("[alphatest]\nenabled=true\n[blend]\nenabled=true\n"
                              "[lighting]\nenabled=true\n[zwrite]\nenabled=false\n"
                              "[polygonmode]\nfront=GL_LINE\n[texture]\nfile=t.png\n");
    Renderer->PrepareMaterial(full, Pool);
    Renderer->Apply(full);
    const AppliedState before = AppliedState::Read();

    // Unprepared in both ways: never built, and built against a pool without its texture.
    TMaterial fresh = Material("[shademodel]\nmode=smooth\n[color]\nr=0\n");
    TMaterial missing = Material("[texture]\nfile=absent.png\n");
    Renderer->PrepareMaterial(missing, Pool);
    ASSERT_EQ(missing.Prepared, 0);
    Renderer->Apply(fresh);
    Renderer->Apply(missing);
    // One comparison after both calls is enough: neither may change a field, and what they would
    // set differs from the snapshot in several of them.
    EXPECT_TRUE(AppliedState::Read() == before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
