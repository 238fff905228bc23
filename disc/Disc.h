// A loaded disc: the archive, the image pool, the scene, the track list with its playback, and
// the members the program looks for by fixed name. The main window, the disc check and the
// benchmarks build a disc only through TDisc. Loading needs no OpenGL context; Prepare, with
// the window's context current, readies the scene for drawing.
//
// Where it stands: disc/ sits between the program (app/) and the building blocks below it:
// content/ gives the archive's bytes and the XML reader, scene/ the images, materials and meshes,
// render/ the renderer that draws them,
// audio/ the tracks and their playback. Description.h reads musicdisc.xml into plain data,
// Problem.h holds what is wrong with a disc as typed data, DiscProblems.h judges a loaded disc
// for start-up, reload and the check, and DiscCheck.h reports what a disc holds.
#pragma once

#include "Description.h"
#include "ImagePool.h"
#include "Playback.h"
#include "Renderer.h"
#include "Resource.h"
#include "Scene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMaterial;
class TMesh;
class TOpenILBitmap;

// The most memory a disc's kept content may take: track data as read plus decoded image pixels.
// A small archive can list one highly compressed member any number of times; entries past this
// total are skipped as if missing.
inline constexpr std::uint64_t MaxDiscContentBytes = 1ull << 30;

// One entry of an image, material or mesh list, in document order.
struct TDiscEntry {
    std::string Id;
    bool Loaded = false;                 // the pool or the scene took it
    const TMaterial* Material = nullptr; // a loaded material list entry: the scene's material
};

class TDisc {
public:
    // A disc that only loads (a check, an export, a reload's fresh reading): its playback has an
    // engine of its own that is never opened, so that every attempt to play fails with Init.
    TDisc();
    // A disc that plays on the given engine, which must outlive it. notifier: told on the
    // engine's thread when a track ends (see TPlayback).
    explicit TDisc(TAudioEngine& engine, TPlayback::TEndNotifier notifier = {});
    TDisc(const TDisc&) = delete;
    TDisc& operator=(const TDisc&) = delete;

private:
    std::unique_ptr<TAudioEngine> Unplayed; // a disc that only loads: a closed engine

public:
    TResource Resource;   // the archive
    TImagePool ImagePool; // the listed images, then the picture strip
    TScene Scene;         // materials and meshes; textures come from ImagePool
    TPlayback Playback;   // the track list and its playback
    std::uint64_t ContentBudget = MaxDiscContentBytes;

    // Filled by Load.
    TDescriptionState Description = TDescriptionState::Missing;
    std::string Title;
    std::optional<std::string> Greeting; // the author's greeting and tooltip, when given
    std::optional<std::string> Hint;
    std::optional<std::string> Help;      // the author's help text, in lines
    std::vector<TDiscEntry> ListedImages; // every listed entry, with whether it loaded
    std::vector<TDiscEntry> ListedMaterials;
    std::vector<TDiscEntry> ListedMeshes;
    std::vector<TProblem> Problems; // what loading met, in document order
    // The fixed members, or null when the disc lacks them.
    TMesh* FlakeMeshA = nullptr;
    TMesh* FlakeMeshB = nullptr;
    TMesh* LogoMesh = nullptr;   // stretched upwards with the volume
    TMesh* SphereMesh = nullptr; // group i stands for track i
    TOpenILBitmap* StripPicture = nullptr;

    // Reads the description from Resource and loads the disc.
    void Load();
    // Loads the tracks, images, materials and meshes the description lists, in its order, then
    // the fixed members. A description that is not Ok loads no list; the picture strip is still
    // looked for. A later song list replaces an earlier one.
    void Load(const TDescription& description);
    // Builds the scene's draw arrays, what the renderer draws it from, and the sphere groups'
    // bounds. Needs the renderer's context current.
    void Prepare(TRenderer& renderer);
    // Loads the disc again from Resource in place of what it held. Drawn with a renderer: what
    // it made for the old scene is released and the new scene prepared (its context must be
    // current); otherwise the scene was never prepared and only the sphere bounds are worked
    // out. The playback stays:
    // when the playing track's member still holds the same bytes, its channel plays on (as the
    // track of the same index, else the first one of that member); otherwise playback stops.
    void Reload(TRenderer* renderer);
};

// The members the program looks for by name, besides the description. The meshes must also
// stand in the description's mesh list; the picture strip is loaded whether listed or not.
struct TFixedMesh {
    const char* Name;
    TMesh* TDisc::*Slot; // where the disc keeps it
};
struct TFixedNames {
    TFixedMesh Meshes[4];
    const char* StripPicture;
};
inline constexpr TFixedNames FixedNames = {
    {
        {"flockeA.obj", &TDisc::FlakeMeshA},
        {"flockeB.obj", &TDisc::FlakeMeshB},
        {"lumvale.obj", &TDisc::LogoMesh},
        {"kugeln.obj", &TDisc::SphereMesh},
    },
    "bottom.bmp",
};

// The name a track is shown by: "artist - title", or the title alone when it names no artist.
std::string TrackName(const std::string& artist, const std::string& title);

// A loaded track's playing time in microseconds, when its decoder can tell (a stream is decoded
// whole to count it).
std::optional<std::int64_t> TrackMicroseconds(const TSongInfo& track);
