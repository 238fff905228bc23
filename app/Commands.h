// The program's plain rules: command codes, which input issues which command, the logo's
// stretch and where the content archive lies.
#pragma once

#include <cstdint>
#include <string>

enum TCommand : std::int32_t {
    cmdNone = 0,
    cmdPlayTrack = 1,
    cmdPlay = 2,
    cmdPause = 3,
    cmdStop = 4,
    cmdPrevious = 5,
    cmdNext = 6,
    cmdVolumeUp = 8,
    cmdVolumeDown = 9,
};

constexpr char KeyEscape = 27;

// The command a typed character issues, cmdNone for any other (Esc included: it is no command).
TCommand CommandForKey(char key);

// One notch of a classic mouse wheel, in the units of a wheel event's angle delta.
constexpr std::int32_t WheelNotch = 120;

// Turns vertical wheel deltas into whole notches. High-resolution wheels and touchpads send many
// small deltas that add up to a notch; the remainder carries over to the next delta in the same
// direction and is dropped when the direction changes. A delta of 0 (a gesture's start or end, a
// sideways scroll) changes nothing.
struct TWheelNotches {
    std::int32_t Remainder = 0; // units towards the next notch, signed by direction

    // The whole notches this delta completes: positive up, negative down.
    std::int32_t Add(std::int32_t delta);
};

// What a click on sphere group index does: another track plays from its start, the current
// one pauses or resumes while playing and plays when stopped.
TCommand CommandForSphereClick(std::int32_t index, std::int32_t currentTrack, bool playing);

// The logo's Y scale for a volume of 0 to 100: 0.3 at silence, 1.0 at full volume.
float LogoScaleY(std::int32_t volume);

// The archive beside a program file: a three-letter extension is replaced by "zip", any other
// name gets ".zip" appended.
std::string ArchivePathFor(const std::string& programPath);
