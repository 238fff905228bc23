// Assembling a disc made from tracks.
#include "NewDisc.h"

#include "DescriptionWriter.h"
#include "DiscMeshes.h"
#include "DiscPictures.h"
#include "MaterialWriter.h"

#include <algorithm>

namespace {

// Turns tracks, a title mask and a strip picture into the named byte blocks of a disc.
// MakeDiscMembers adds tracks, pictures, materials and meshes in turn and notes their names in a
// description as it goes. That description becomes the last member, once its lists are complete.
// The small helpers number names, trim the mask and convert text to bytes.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// index counts from 0 and the name from 1: stem sphere with index 0 and .png gives sphere1.png. An
// empty extension gives the material's name.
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
    // A mask with rows but no # leaves top at its start value above bottom; a mask without rows
    // leaves both at 0 and is caught by left.
    if (top > bottom || left == std::string::npos) {
        return {};
    }
    std::vector<std::string> cropped;
    for (std::size_t row = top; row <= bottom; ++row) {
        // Rows may differ in length. substr throws when it starts past the end, hence the min, and
        // the resize pads short rows so that all come out equally wide.
        std::string line = mask[row].substr(std::min(left, mask[row].size()), right - left + 1);
        line.resize(right - left + 1, '.');
        cropped.push_back(line);
    }
    return cropped;
}

} // namespace

// Must list the same names that MakeDiscMembers writes besides the tracks. A new fixed member has
// to be added in both places, or a track could take its name.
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
    // The seed stays at its default, so the stars are the first 24 of the default strip's.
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
    // The disc's artist: the one every track names, else none.
    std::string artist = tracks.empty() ? std::string() : tracks.front().Artist;
    for (TMadeTrack& track : tracks) {
        // Once cleared, artist stays empty: a later track either has no artist, which matches, or
        // differs and clears it again.
        if (track.Artist != artist) {
            artist.clear();
        }
        description.Songs.push_back(
            {track.Member, track.Title, track.Artist, TimeText(track.Seconds), track.Type});
        // Moves just the audio bytes out. The track's cover is still needed in the picture loop
        // below.
        members.push_back({track.Member, std::move(track.Bytes)});
    }
    SetDiscTexts(description, artist);

    // Pictures: a texture of its own for each sphere, the logo's gradient, the flake glow and
    // the strip.
    for (int i = 0; i < count; ++i) {
        const std::optional<TPicture>& cover = tracks[static_cast<std::size_t>(i)].Cover;
        description.Images.push_back(Numbered("sphere", i, ".png"));
        members.push_back({description.Images.back(),
                           Bytes(EncodePng(cover ? *cover : SphereTexture(i, count), false))});
    }
    description.Images.push_back("logo.png");
    members.push_back({"logo.png", Bytes(EncodePng(GoldGradient(), false))});
    description.Images.push_back("flake.tga");
    members.push_back({"flake.tga", Bytes(EncodeTga(FlakeGlow(), false))});
    // Unlike the other pictures, the strip is not entered in description.Images.
    members.push_back({"bottom.bmp", Bytes(EncodeBmp24(strip))});

    // Materials, before the meshes that use them.
    auto material = [&](const std::string& name, const std::string& text) {
        // Listing the name and adding the member in one step keeps the two in agreement.
        description.Materials.push_back(name);
        members.push_back({name, Bytes(text)});
    };
    for (int i = 0; i < count; ++i) {
        // File, material and texture share one number: sphere1.ini holds the material sphere1 with
        // sphere1.png. The mesh plan below refers to that material name.
        material(Numbered("sphere", i, ".ini"),
                 SphereMaterial(Numbered("sphere", i, ""), Numbered("sphere", i, ".png")));
    }
    material("logo.ini", LogoMaterial("logo.png"));
    material("stage.ini", StageMaterial());
    material("flake_cold.ini", FlakeMaterial("flake_cold", 0.55, 0.7, 1.0));
    material("flake_warm.ini", FlakeMaterial("flake_warm", 0.9, 0.85, 0.75));

    // Meshes: the flakes, the title's letters on their stage, one sphere a track on the tilted
    // ring, each with its own material and divided as finely as its size asks.
    TDiscMeshPlan plan;
    plan.SpherePlaces = TiltedRing(count);
    plan.SphereLooks.clear();
    for (int i = 0; i < count; ++i) {
        const double radius = plan.SpherePlaces[static_cast<std::size_t>(i)].Radius;
        // Radius 6 and up gets 12 stacks, 4 and up gets 10, smaller ones 8; the value after it is
        // half as much again: 18, 15 or 12.
        const int stacks = radius >= 6 ? 12 : radius >= 4 ? 10 : 8;
        plan.SphereLooks.push_back({Numbered("sphere", i, ""), stacks, stacks * 3 / 2, 2, 1});
    }
    plan.LogoComment = "the title's letters on their stage";
    plan.LogoMask = Cropped(titleMask);
    // A title without any filled cell gets a solid bar of 30 x 2 cells. This also keeps front()
    // valid and the divisors below above zero.
    if (plan.LogoMask.empty()) {
        plan.LogoMask.assign(2, std::string(30, '#'));
    }
    const double columns = static_cast<double>(plan.LogoMask.front().size());
    const double rows = static_cast<double>(plan.LogoMask.size());
    // The largest cell, up to 1.3, that keeps the title within 70 wide and 10.5 high. The 30 x 2
    // bar gets 1.3; a mask of 100 x 10 gets 0.7, limited by its width.
    plan.LetterCell = std::min({1.3, 70.0 / columns, 10.5 / rows});
    const TDiscMeshes meshes = BuildDiscMeshes(plan);
    description.Meshes = {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"};
    members.push_back({"flockeA.obj", Bytes(meshes.FlakeA.Text())});
    members.push_back({"flockeB.obj", Bytes(meshes.FlakeB.Text())});
    members.push_back({"lumvale.obj", Bytes(meshes.Logo.Text())});
    members.push_back({"kugeln.obj", Bytes(meshes.Spheres.Text())});

    // Written last, because the description takes in names and texts up to the mesh list above.
    members.push_back({"musicdisc.xml", Bytes(DescriptionXml(description))});
    return members;
}
