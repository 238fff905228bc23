// A disc made from tracks alone: the tracks under their member names, one sphere for each with
// its own material and texture, a logo of the title's letters on its stage, the two snowflakes,
// a picture strip with the title and the track list, and the description of it all.
#pragma once

#include "DiscImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TMadeTrack {
    std::string Member; // its member name
    std::vector<std::uint8_t> Bytes;
    std::int32_t Type = 0; // 0 module, 1 stream
    double Seconds = 0;
    std::size_t Subsongs = 0; // a module's subsongs, as the probe counts them
    std::string Title;        // as the description holds them
    std::string Artist;
    std::optional<TPicture> Cover; // the track's own picture, its sphere's texture in place of a
                                   // generated one
};

struct TMadeMember {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};

// The names a made disc of count tracks takes besides its tracks, to keep track names apart.
std::vector<std::string> MadeMemberNames(int count);

// The strip's ground, on which the title and the track list are written: the night sky with
// fewer stars and no flakes, and the two panels of the status texts.
TPicture MadeStripGround();
// Where the title and the track list go on the strip: above the panels, x 14..382, y 3..33.
struct TStripTextArea {
    int Left = 14, Top = 3, Right = 382, Bottom = 33;
};

// Every member of the disc: the tracks in order, then the pictures, materials and meshes, and
// last the description. titleMask holds the title's letters as AddBlockMask takes them (an empty
// one gets a plain bar); strip is the finished picture strip, 396 x 66.
std::vector<TMadeMember> MakeDiscMembers(const std::string& title, std::vector<TMadeTrack> tracks,
                                         const std::vector<std::string>& titleMask,
                                         const TPicture& strip);
