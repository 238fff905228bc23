// What the player watches of a disc folder so that it sees the author's saves: the disc's own
// members and their folders first, then the rest of the folder, within bounds, and never a path
// outside it.
#pragma once

#include "Disc.h"

#include <cstddef>
#include <string>
#include <vector>

struct TWatchPlan {
    bool FolderFound = false;       // the folder is there: otherwise only Parent is watched
    std::vector<std::string> Paths; // files and folders to watch, the disc's own first
    std::string Parent;             // the folder that holds the disc folder
    std::string PassedOver;         // what was left unwatched, said in one line; empty if none
};

// At most this many paths of a disc folder are watched.
inline constexpr std::size_t MaxWatchedPaths = 4096;

// The paths to watch in the disc folder: the description, every member the loaded disc names
// (tracks, images, materials, meshes, the fixed members) that lies inside the folder, their
// folders up to the folder itself, then the folder's other subfolders and files (hidden ones left
// out) as far as the walk's bounds and the limit reach. A path that leads outside the folder,
// that cannot be read or that is too long to watch is passed over.
TWatchPlan PlanFolderWatch(const TDisc& disc, const std::string& folder,
                           std::size_t limit = MaxWatchedPaths);
