// The program's plain rules: command codes, which input issues which command, the logo's
// stretch and where the content archive lies.
#pragma once

#include <cstdint>
#include <string>

// The dispatcher's commands, by their codes.
enum class TCommand : std::int32_t {
    None = 0,
    PlayTrack = 1, // with the track's index
    Play = 2,
    Pause = 3, // pause or resume
    Stop = 4,
    Previous = 5,
    Next = 6,
    VolumeUp = 8,
    VolumeDown = 9,
    SeekBack = 10,  // 5 s back within the current track, not past its start
    SeekOn = 11,    // 5 s on; past the track's end it goes on as the end does
    SeekStart = 12, // to the current track's start
};

constexpr char KeyEscape = 27;

// The command a typed character issues, TCommand::None for any other (Esc included: it is no
// command).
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

// What a media key or a desktop media control asks for.
enum class TMediaAction { Play, Pause, PlayPause, Stop, Next, Previous, VolumeUp, VolumeDown };

// The command of a media action in the given playback state, TCommand::None when it has nothing to
// do. Play starts the current track or resumes it (X); Pause pauses a playing track (C) and leaves
// a paused or stopped one alone; PlayPause pauses or resumes a track that has a channel (C) and
// starts a stopped one (X); the others are the commands of V, B, Y, + and -.
TCommand CommandForMediaAction(TMediaAction action, bool playing, bool paused);

// The logo's Y scale for a volume of 0 to 100: 0.3 at silence, 1.0 at full volume.
float LogoScaleY(std::int32_t volume);

// The archive beside a program file: a three-letter extension is replaced by "zip", any other
// name gets ".zip" appended.
std::string ArchivePathFor(const std::string& programPath);

// The archive of an installed program: "../share/musicdisc/" from the program's folder and the
// file name of the archive beside it (/usr/bin/musicdisc reads /usr/share/musicdisc/musicdisc.zip).
std::string InstalledArchivePathFor(const std::string& programPath);

// The archive played when none is named: the one beside the program when it exists, else the
// installed one when that exists, else the one beside the program (which then is reported missing).
std::string DefaultArchivePathFor(const std::string& programPath);
