// Decides without a sound device whether the engine would accept a track's data, its length and
// the title and artist it names itself by.
#pragma once

#include "TrackKind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TTrackProbe {
    bool Decodes = false;           // the engine's decoder for that kind accepts the data
    std::optional<TTrackKind> Kind; // the kind whose decoder accepted it
    std::optional<double> Seconds;  // playing time, when it can be told
    // The data decodes to music: a module with a length and an order that plays a pattern, a
    // stream with a sample other than zero. Data that merely passes a decoder's loose probe (a
    // game's level file taken for an old 15-sample module, data files whose MPEG frames all fail
    // to decode) decodes to nothing but silence.
    bool Music = false;
    std::vector<double> Subsongs; // a module's subsongs' lengths when it has several; the first
                                  // is the one that plays
    std::string Title;            // the track's own texts as it stores them (a module's in
    std::string Artist;           // UTF-8); empty when it names none
};

// A module's length is libopenmpt's estimate; a stream's is counted by decoding it whole, which
// also tells whether it holds any sound. No kind never decodes.
TTrackProbe ProbeTrack(const void* data, std::size_t size, std::optional<TTrackKind> kind);
// The same for a stored kind value (KindOf).
TTrackProbe ProbeTrack(const void* data, std::size_t size, std::int32_t kind);
// The same for data of either kind: a module when libopenmpt accepts it, else a stream when
// libsndfile does. The kind comes from the content alone.
TTrackProbe ProbeTrack(const void* data, std::size_t size);
// Whether the engine's decoder for that kind accepts the data (ProbeTrack's Decodes), as cheaply
// as opening the decoder: nothing is decoded.
bool TrackDecodes(const void* data, std::size_t size, std::optional<TTrackKind> kind);

// The first module decoder a process opens builds libopenmpt's mixing tables, some 15 ms of work
// whatever the module. This starts that work once, on a thread of its own, so that it runs while
// the caller does other things; probing a module waits for it.
void PrepareModuleDecoding();
