// Builds small 4-channel ProTracker modules ("M.K.") in memory for audio tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A module of one pattern played orders times: a looped synthesised tone on all four channels,
// notes on the first rows, a pattern break after rows rows (1..64) unless rows is 64. At the
// default speed a row lasts 0.12 s, so the defaults give a song of about a second.
std::vector<std::uint8_t> MakeModule(int rows = 8, int orders = 1);

} // namespace testsupport
