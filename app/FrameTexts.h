// The status and time texts a frame shows, chosen from the playback state and the sphere under
// the pointer; plain rules without a window.
#pragma once

#include "Playback.h"

#include <cstdint>
#include <span>
#include <string>

// The status line while nothing plays and no sphere is pointed at, unless the disc gives its own.
inline constexpr const char* DefaultGreeting = "we wish all fellow sceners a merry xmas 2004";

struct TFrameTexts {
    std::string Status; // what plays, the track under the pointer, or the greeting
    std::string Time;   // elapsed and total time of what plays, else empty
};

// The track at index, or null when index lies outside the list.
const TSongInfo* TrackAt(std::span<const TSongInfo> tracks, std::int32_t index);

// The texts of one frame. hovered is the sphere group the camera zooms on (-1 for none); a group
// with a track names that track in place of what plays. position is the stream channel's
// position in bytes, read only while a stream plays. greeting stands in the status line when
// nothing plays and no track is pointed at.
TFrameTexts FrameTexts(std::span<const TSongInfo> tracks, std::int32_t currentTrack, bool playing,
                       std::int32_t hovered, std::uint64_t position,
                       const std::string& greeting = DefaultGreeting);

// The time text: empty when not playing; for a stream (kind 1) the elapsed m:ss from the
// channel position in bytes of 16-bit stereo at 44100 Hz; "?:??" for anything else; then
// " - " and the track's time text.
std::string FormatTimeText(bool playing, std::int32_t kind, std::uint64_t position,
                           const std::string& time);
