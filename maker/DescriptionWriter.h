// The disc description musicdisc.xml written in code, in the subset of XML the player reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSongLine {
    std::string Id;
    std::string Title;
    std::string Artist;
    std::string Time;      // as shown: TimeText of the playing time
    std::int32_t Type = 0; // 0 module, 1 stream
};

struct TDescriptionLines {
    std::string Title;
    std::vector<TSongLine> Songs;
    std::vector<std::string> Images;
    std::vector<std::string> Materials; // before the meshes that use them
    std::vector<std::string> Meshes;
};

// The description text. Throws std::invalid_argument for a value the reader cannot hold: one
// with a quote (either kind ends a value) or a control character.
std::string DescriptionXml(const TDescriptionLines& description);

// A playing time as minutes and seconds, "4:05".
std::string TimeText(double seconds);
