// The disc description: reads "musicdisc.xml" from the content archive and loads the title, the
// track list, the images, the materials and the meshes it lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TResource;
class TPlayback;
class TImagePool;
class TScene;

// The most memory a disc's kept content may take: track data as read plus decoded image pixels.
// A small archive can list one highly compressed member any number of times; entries past this
// total are skipped as if missing.
inline constexpr std::uint64_t MaxDiscContentBytes = 1ull << 30;

// What LoadDisc fills and whom it tells.
struct TDiscTarget {
    TResource& Resource;
    TPlayback& Playback;   // receives Tracks and TrackCount
    TImagePool& ImagePool; // receives the images
    TScene& Scene;         // receives the materials and meshes
    std::function<void(const std::string& title)> SetTitle;
    std::function<void(const std::string& message)> ShowError; // "xml invalid."
    std::uint64_t ContentBudget = MaxDiscContentBytes;
};

enum class TDescriptionState { Ok, Missing, Invalid };

// One entry of an image, material or mesh list, in document order.
struct TDiscEntry {
    std::string Id;
    bool Loaded = false; // the pool or the scene took it
};

// What the loader met: for the start-up's standard error lines and the disc check.
struct TDiscReport {
    TDescriptionState Description = TDescriptionState::Missing;
    std::string Title;
    std::vector<TDiscEntry> Images;
    std::vector<TDiscEntry> Materials;
    std::vector<TDiscEntry> Meshes;
    std::vector<std::string> Problems; // one line each, naming what it concerns
};

// The name of the description member.
inline const char* const DiscDescriptionName = "musicdisc.xml";

// Loads the disc. A missing description loads nothing and shows nothing; an unreadable one or
// a root other than "musicdisc" shows "xml invalid." and loads nothing. A track whose "type" is
// missing or not an integer gets Kind -1 (it plays nothing) and loading goes on.
TDiscReport LoadDisc(TDiscTarget& target);
