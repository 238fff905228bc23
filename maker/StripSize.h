// The picture strip below the 3D view: the window shows this much of the strip picture, from its
// top left corner, and a made disc's strip picture has this size.
#pragma once

inline constexpr int StripWidth = 396;
inline constexpr int StripHeight = 66;
