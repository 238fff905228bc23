// The names of the OpenGL enum values that materials hold.
#include "GLEnums.h"

namespace {

using enum TGLEnumGroup;

// Values must stay unique across the groups: GLEnumToName ignores the group and returns the first
// entry whose number matches.
constexpr TGLEnumName Names[] = {
    {"GL_NEVER", gl::Never, AlphaFunc},
    {"GL_LESS", gl::Less, AlphaFunc},
    {"GL_EQUAL", gl::Equal, AlphaFunc},
    {"GL_LEQUAL", gl::Lequal, AlphaFunc},
    {"GL_GREATER", gl::Greater, AlphaFunc},
    {"GL_NOTEQUAL", gl::Notequal, AlphaFunc},
    {"GL_GEQUAL", gl::Gequal, AlphaFunc},
    {"GL_ALWAYS", gl::Always, AlphaFunc},
    {"GL_ZERO", gl::Zero, BlendFactor},
    {"GL_ONE", gl::One, BlendFactor},
    {"GL_SRC_COLOR", gl::SrcColor, BlendFactor},
    {"GL_ONE_MINUS_SRC_COLOR", gl::OneMinusSrcColor, BlendFactor},
    {"GL_SRC_ALPHA", gl::SrcAlpha, BlendFactor},
    {"GL_ONE_MINUS_SRC_ALPHA", gl::OneMinusSrcAlpha, BlendFactor},
    {"GL_DST_ALPHA", gl::DstAlpha, BlendFactor},
    {"GL_ONE_MINUS_DST_ALPHA", gl::OneMinusDstAlpha, BlendFactor},
    {"GL_DST_COLOR", gl::DstColor, BlendFactor},
    {"GL_ONE_MINUS_DST_COLOR", gl::OneMinusDstColor, BlendFactor},
    {"GL_SRC_ALPHA_SATURATE", gl::SrcAlphaSaturate, BlendFactor},
    {"GL_LINE", gl::Line, PolygonMode},
    {"GL_FILL", gl::Fill, PolygonMode},
    {"GL_FLAT", gl::Flat, ShadeModel},
    {"GL_SMOOTH", gl::Smooth, ShadeModel},
};

} // namespace

// The span views a constant array with static storage, so callers may keep it without copying.
std::span<const TGLEnumName> GLEnumNames() {
    return Names;
}

std::optional<TGLEnum> GLEnumFromName(std::string_view name, TGLEnumGroup group) {
    for (const TGLEnumName& entry : Names) {
        // Both must match: "GL_ONE" is found as a BlendFactor, but asking for it as an AlphaFunc
        // finds nothing.
        if (entry.Group == group && entry.Name == name) {
            return entry.Value;
        }
    }
    // An empty optional keeps an unknown name apart from GL_ZERO, whose value is 0.
    return std::nullopt;
}

std::string GLEnumToName(TGLEnum value) {
    for (const TGLEnumName& entry : Names) {
        if (entry.Value == value) {
            return std::string(entry.Name);
        }
    }
    // For example, 0x0209 comes back as "521", which GLEnumFromName does not turn back into a
    // value.
    return std::to_string(value);
}
