// Everything wrong with a loaded disc, judged in one place for the disc check, start-up and
// reload: the source, the description, the listed and the fixed members, and what their
// contents hold.
#pragma once

#include "Problem.h"
#include "TrackProbe.h"

#include <string>
#include <vector>

class TDisc;

// How far the tracks are judged.
enum class TTrackJudgement {
    Open,   // their decoders open their data: quick enough for start-up and every reload
    Decode, // also what they decode to: music, subsongs, the length against the time written
};

struct TDiscProblems {
    std::vector<TProblem> Problems; // in the order they are found
    std::vector<TProblem> Warnings; // traps that load without a problem
    // With TTrackJudgement::Decode: every track's probe, in list order (an empty one for a track
    // not loaded or of no kind).
    std::vector<TTrackProbe> Probes;
};

// Judges the disc loaded from the source at sourcePath, a zip archive or a folder. A source that
// is missing or does not open is the one problem. Members are read again where a judgement needs
// their bytes; tracks are decoded as far as the judgement asks.
TDiscProblems DiscProblems(TDisc& disc, const std::string& sourcePath,
                           TTrackJudgement tracks = TTrackJudgement::Open);
