// Material files as text.
#include "MaterialWriter.h"

// Builds sectioned key=value texts by appending to one string. Section, Key and Colour return the
// writer itself, so calls chain, and a key belongs to the section opened last; the order of calls
// is the order in the text. Nothing is escaped or checked, so names and values must hold no line
// breaks. The functions further down each fill a writer of their own and return a copy of its
// text.
TMaterialWriter& TMaterialWriter::Section(const std::string& name) {
    Content += "\n[" + name + "]\n";
    return *this;
}

TMaterialWriter& TMaterialWriter::Key(const std::string& key, const std::string& value) {
    Content += key + "=" + value + "\n";
    return *this;
}

TMaterialWriter& TMaterialWriter::Colour(const std::string& section, double r, double g, double b,
                                         double a) {
    auto n = [](double v) {
        // std::to_string gives six decimals. 0.250000 is cut to 0.25, while 1.000000 is cut to a
        // bare 1. and gets its zero back. The decimal point stops the erasing, so zeros before it
        // survive.
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s += "0";
        return s;
    };
    return Section(section).Key("r", n(r)).Key("g", n(g)).Key("b", n(b)).Key("a", n(a));
}

std::string FlakeMaterial(const std::string& name, double r, double g, double b) {
    TMaterialWriter ini;
    ini.Section("name").Key("name", name);
    ini.Colour("color", r, g, b);
    ini.Section("lighting").Key("enabled", "false");
    // With both factors one, the black rim of the flake texture adds nothing and the square around
    // the glow stays unseen.
    ini.Section("blend").Key("enabled", "true").Key("modesrc", "GL_ONE").Key("modedst", "GL_ONE");
    ini.Section("zwrite").Key("enabled", "false");
    ini.Section("texture").Key("file", "flake.tga").Key("repeat", "false");
    return ini.Text();
}

std::string LogoMaterial(const std::string& texture) {
    TMaterialWriter ini;
    ini.Section("name").Key("name", "logo");
    ini.Section("lighting").Key("enabled", "true");
    ini.Colour("ambient", 0.4, 0.3, 0.15);
    ini.Colour("diffuse", 1.0, 0.9, 0.7);
    ini.Colour("specular", 1.0, 0.95, 0.8);
    ini.Section("shininess").Key("v", "48");
    ini.Section("shademodel").Key("mode", "flat");
    ini.Section("texture").Key("file", texture).Key("repeat", "false");
    return ini.Text();
}

std::string StageMaterial() {
    TMaterialWriter ini;
    ini.Section("name").Key("name", "stage");
    // The alpha of 0.7 takes effect through GL_SRC_ALPHA below: it scales how much light the wires
    // add.
    ini.Colour("color", 0.25, 0.45, 1.0, 0.7);
    ini.Section("lighting").Key("enabled", "false");
    ini.Section("polygonmode").Key("front", "GL_LINE").Key("back", "GL_LINE");
    ini.Section("blend")
        .Key("enabled", "true")
        .Key("modesrc", "GL_SRC_ALPHA")
        .Key("modedst", "GL_ONE");
    return ini.Text();
}

std::string SphereMaterial(const std::string& name, const std::string& texture) {
    TMaterialWriter ini;
    ini.Section("name").Key("name", name);
    ini.Section("lighting").Key("enabled", "true");
    ini.Colour("ambient", 0.25, 0.25, 0.25);
    ini.Colour("diffuse", 0.75, 0.75, 0.75);
    ini.Colour("specular", 0.3, 0.3, 0.3);
    ini.Section("shininess").Key("v", "24");
    ini.Section("texture").Key("file", texture).Key("repeat", "true");
    return ini.Text();
}
