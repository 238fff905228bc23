// Builds small 4-channel ProTracker modules ("M.K.") in memory for audio tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A module of one pattern played orders times: a looped synthesised tone on all four channels,
// notes on the first rows, a pattern break after rows rows (1..64) unless rows is 64. At the
// default speed a row lasts 0.12 s, so the defaults give a song of about a second. The title
// takes at most 20 bytes.
std::vector<std::uint8_t> MakeModule(int rows = 8, int orders = 1,
                                     const std::string& title = "test module");

// A short extended module (XM) of one pattern with a title and an artist (empty: none).
std::vector<std::uint8_t> MakeXmModule(const std::string& title, const std::string& artist);

// A module of two subsongs, as libopenmpt tells them: order 0 plays pattern 0, which jumps back
// to order 0 at its end, so order 1 (pattern 1, a copy that ends) is reached only as a second
// song. Each lasts rows rows.
std::vector<std::uint8_t> MakeTwoSongModule(int rows = 8);

// Data shaped like a game's level file that libopenmpt's loose probe takes for an old 15-sample
// module: a text title, empty sample headers, a song length of 0 and a grid of tile bytes where
// the pattern would be. It decodes, but to no music.
std::vector<std::uint8_t> MakeLevelLikeModule();

} // namespace testsupport
