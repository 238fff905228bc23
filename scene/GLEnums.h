// The OpenGL enum values that materials hold, as the program's own constants (the numbers of
// <GL/gl.h>, so that reading a material needs no GL header), and the one table of their names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using TGLEnum = std::uint32_t; // the same type as GLenum

namespace gl {
// Alpha test functions.
inline constexpr TGLEnum Never = 0x0200;
inline constexpr TGLEnum Less = 0x0201;
inline constexpr TGLEnum Equal = 0x0202;
inline constexpr TGLEnum Lequal = 0x0203;
inline constexpr TGLEnum Greater = 0x0204;
inline constexpr TGLEnum Notequal = 0x0205;
inline constexpr TGLEnum Gequal = 0x0206;
inline constexpr TGLEnum Always = 0x0207;
// Blend factors.
inline constexpr TGLEnum Zero = 0;
inline constexpr TGLEnum One = 1;
inline constexpr TGLEnum SrcColor = 0x0300;
inline constexpr TGLEnum OneMinusSrcColor = 0x0301;
inline constexpr TGLEnum SrcAlpha = 0x0302;
inline constexpr TGLEnum OneMinusSrcAlpha = 0x0303;
inline constexpr TGLEnum DstAlpha = 0x0304;
inline constexpr TGLEnum OneMinusDstAlpha = 0x0305;
inline constexpr TGLEnum DstColor = 0x0306;
inline constexpr TGLEnum OneMinusDstColor = 0x0307;
inline constexpr TGLEnum SrcAlphaSaturate = 0x0308;
// Polygon modes.
inline constexpr TGLEnum Line = 0x1B01;
inline constexpr TGLEnum Fill = 0x1B02;
// Shade models.
inline constexpr TGLEnum Flat = 0x1D00;
inline constexpr TGLEnum Smooth = 0x1D01;
} // namespace gl

// What a value sets; a material file's name counts only where its group is expected.
enum class TGLEnumGroup { AlphaFunc, BlendFactor, PolygonMode, ShadeModel };

struct TGLEnumName {
    std::string_view Name; // as OpenGL's header spells it, "GL_SRC_ALPHA"
    TGLEnum Value;
    TGLEnumGroup Group;
};

// Every value above with its name.
std::span<const TGLEnumName> GLEnumNames();

// The value of a name in a group; names compare exactly, case included.
std::optional<TGLEnum> GLEnumFromName(std::string_view name, TGLEnumGroup group);

// The name of a value, or the value in decimal when the table lacks it.
std::string GLEnumToName(TGLEnum value);
