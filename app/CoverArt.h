// The disc's cover: a square picture of its own scene (the orbit's first pose with the glow, no
// snow), drawn through the window's frame, and the cache of covers that the desktop's media
// controls show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDisc;
class TRenderer;
class TScene;

inline constexpr std::int32_t CoverSide = 512; // pixels

// The cover of a disc as a PNG of CoverSide x CoverSide, drawn into a framebuffer of its own
// with the disc's scene prepared by the renderer, whose context is current. Empty, with why set,
// where the context has no framebuffer objects.
std::vector<std::uint8_t> DrawCoverPng(TRenderer& renderer, TScene& scene, std::string& why);

// The same in an OpenGL context of its own, without a window, for a disc that was loaded but not
// prepared (it is prepared here). Needs a QGuiApplication on a platform that gives OpenGL.
std::vector<std::uint8_t> DrawCoverOffscreen(TDisc& disc, std::string& why);

// Where covers are kept: $XDG_CACHE_HOME/musicdisc, else ~/.cache/musicdisc; empty when neither
// variable names an absolute folder.
std::string CoverCacheFolder();

// A name for the content of a disc source: the hash of a zip archive's bytes, or of the names
// and bytes of a folder's files (below it too, hidden ones passed over), as hexadecimal digits;
// empty when the source cannot be read.
std::string DiscContentHash(const std::string& source);

// The disc's cover in the cache folder, "cover-HASH.png": drawn and written when the folder lacks
// it, touched when it has it. Other covers beyond the most recently used few are removed;
// nothing else in the folder is touched, nothing outside it written. Returns the cover's path,
// or an empty one with why set.
std::string CachedCover(const std::string& folder, const std::string& hash,
                        const std::function<std::vector<std::uint8_t>(std::string& why)>& draw,
                        std::string& why);

// How many covers the cache keeps.
inline constexpr std::size_t KeptCovers = 8;
