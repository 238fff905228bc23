// Everything wrong with a loaded disc, judged in one place for the disc check, start-up and
// reload: the source, the description, the listed and the fixed members, and what their
// contents hold.
#pragma once

#include "Problem.h"

#include <string>
#include <vector>

class TDisc;

struct TDiscProblems {
    std::vector<TProblem> Problems; // in the order they are found
    std::vector<TProblem> Warnings; // traps that load without a problem
};

// Judges the disc loaded from the source at sourcePath, a zip archive or a folder. A source that
// is missing or does not open is the one problem. Members are read again where a judgement needs
// their bytes; no track is decoded beyond opening its decoder.
TDiscProblems DiscProblems(TDisc& disc, const std::string& sourcePath);
