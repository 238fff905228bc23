// Assembling a disc made from tracks.
#include "NewDisc.h"

#include "DescriptionWriter.h"
#include "DiscMesh.h"
#include "DiscPictures.h"
#include "MaterialWriter.h"
#include "SphereRing.h"

#include <algorithm>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Numbered(const char* stem, int index, const char* extension) {
    return stem + std::to_string(index + 1) + extension;
}

// The rows and columns of the mask that hold a filled cell, the rest cut away.
std::vector<std::string> Cropped(const std::vector<std::string>& mask) {
    std::size_t top = mask.size(), bottom = 0, left = std::string::npos, right = 0;
    for (std::size_t row = 0; row < mask.size(); ++row) {
        const std::size_t first = mask[row].find('#');
        if (first == std::string::npos) {
            continue;
        }
        top = std::min(top, row);
        bottom = row;
        left = std::min(left, first);
        right = std::max(right, mask[row].rfind('#'));
    }
    if (top > bottom || left == std::string::npos) {
        return {};
    }
    std::vector<std::string> cropped;
    for (std::size_t row = top; row <= bottom; ++row) {
        std::string line = mask[row].substr(std::min(left, mask[row].size()), right - left + 1);
        line.resize(right - left + 1, '.');
        cropped.push_back(line);
    }
    return cropped;
}

} // namespace

std::vector<std::string> MadeMemberNames(int count) {
    std::vector<std::string> names = {"musicdisc.xml", "kugeln.obj",     "lumvale.obj",
                                      "flockeA.obj",   "flockeB.obj",    "bottom.bmp",
                                      "logo.ini",      "logo.png",       "stage.ini",
                                      "flake.tga",     "flake_cold.ini", "flake_warm.ini"};
    for (int i = 0; i < count; ++i) {
        names.push_back(Numbered("sphere", i, ".png"));
        names.push_back(Numbered("sphere", i, ".ini"));
    }
    return names;
}

TPicture MadeStripGround() {
    TStripLook look;
    look.Stars = 24;
    look.Flakes = 0;
    return StripPicture(look);
}

std::vector<TMadeMember> MakeDiscMembers(const std::string& title, std::vector<TMadeTrack> tracks,
                                         const std::vector<std::string>& titleMask,
                                         const TPicture& strip) {
    const int count = static_cast<int>(tracks.size());
    std::vector<TMadeMember> members;
    TDescriptionLines description;
    description.Title = title;
    for (TMadeTrack& track : tracks) {
        description.Songs.push_back(
            {track.Member, track.Title, track.Artist, TimeText(track.Seconds), track.Type});
        members.push_back({track.Member, std::move(track.Bytes)});
    }

    // Pictures: a texture of its own for each sphere, the logo's gradient, the flake glow and
    // the strip.
    for (int i = 0; i < count; ++i) {
        description.Images.push_back(Numbered("sphere", i, ".png"));
        members.push_back(
            {description.Images.back(), Bytes(EncodePng(SphereTexture(i, count), false))});
    }
    description.Images.push_back("logo.png");
    members.push_back({"logo.png", Bytes(EncodePng(GoldGradient(), false))});
    description.Images.push_back("flake.tga");
    members.push_back({"flake.tga", Bytes(EncodeTga(FlakeGlow(), false))});
    members.push_back({"bottom.bmp", Bytes(EncodeBmp24(strip))});

    // Materials, before the meshes that use them.
    auto material = [&](const std::string& name, const std::string& text) {
        description.Materials.push_back(name);
        members.push_back({name, Bytes(text)});
    };
    for (int i = 0; i < count; ++i) {
        material(Numbered("sphere", i, ".ini"),
                 SphereMaterial(Numbered("sphere", i, ""), Numbered("sphere", i, ".png")));
    }
    material("logo.ini", LogoMaterial("logo.png"));
    material("stage.ini", StageMaterial());
    material("flake_cold.ini", FlakeMaterial("flake_cold", 0.55, 0.7, 1.0));
    material("flake_warm.ini", FlakeMaterial("flake_warm", 0.9, 0.85, 0.75));

    // Meshes: the flakes, the logo on its stage, one sphere a track.
    TObjBuilder flakeA("six-armed snowflake");
    flakeA.Group("flake", "flake_cold");
    AddSixArmedFlake(flakeA, 2.4);
    TObjBuilder flakeB("eight-pointed snowflake");
    flakeB.Group("flake", "flake_warm");
    AddStarFlake(flakeB, 1.8, 8);
    TObjBuilder logo("the title's letters on their stage");
    logo.Group("letters", "logo");
    std::vector<std::string> letters = Cropped(titleMask);
    if (letters.empty()) {
        letters.assign(2, std::string(30, '#'));
    }
    const double columns = static_cast<double>(letters.front().size());
    const double rows = static_cast<double>(letters.size());
    AddBlockMask(logo, letters, std::min({1.3, 70.0 / columns, 10.5 / rows}), 3.0);
    logo.Group("stage", "stage");
    AddStageDisc(logo, 46, 5, 32);
    TObjBuilder spheres("one sphere a track, in track order");
    const std::vector<TSpherePlace> places = SphereRing(count);
    for (int i = 0; i < count; ++i) {
        const TSpherePlace& place = places[static_cast<std::size_t>(i)];
        spheres.Group(Numbered("kugel", i, ""), Numbered("sphere", i, ""));
        const int stacks = place.Radius >= 6 ? 12 : place.Radius >= 4 ? 10 : 8;
        AddSphere(spheres, place.Centre, place.Radius, stacks, stacks * 3 / 2, 2, 1);
    }
    description.Meshes = {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"};
    members.push_back({"flockeA.obj", Bytes(flakeA.Text())});
    members.push_back({"flockeB.obj", Bytes(flakeB.Text())});
    members.push_back({"lumvale.obj", Bytes(logo.Text())});
    members.push_back({"kugeln.obj", Bytes(spheres.Text())});

    members.push_back({"musicdisc.xml", Bytes(DescriptionXml(description))});
    return members;
}
