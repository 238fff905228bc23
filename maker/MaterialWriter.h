// Material files written in code, and the materials every made disc shares: the logo, its stage
// and the snowflakes.
#pragma once

#include <string>

// A material file: the [FileType] header, then sections and keys in the order they are added.
class TMaterialWriter {
public:
    TMaterialWriter& Section(const std::string& name);
    TMaterialWriter& Key(const std::string& key, const std::string& value);
    // A colour section with the keys r, g, b and a, in the shortest decimal form.
    TMaterialWriter& Colour(const std::string& section, double r, double g, double b,
                            double a = 1.0);
    const std::string& Text() const { return Content; }

private:
    std::string Content = "[FileType]\nid=material\nversion=1.0\n";
};

// A snowflake: unlit in the given colour, added onto the picture without depth writes, its
// texture the flake glow in flake.tga.
std::string FlakeMaterial(const std::string& name, double r, double g, double b);
// The logo "logo": golden, lit and flat, its texture (a gradient from the top of the letters)
// clamped to their height.
std::string LogoMaterial(const std::string& texture);
// The stage "stage" under the logo: a glowing blue wire web.
std::string StageMaterial();
// A sphere of a made disc: lit, its texture repeating around it, a soft highlight.
std::string SphereMaterial(const std::string& name, const std::string& texture);
