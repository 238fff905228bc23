// The program's plain rules: command codes, input and media-control mapping, logo stretch,
// archive path.
#include "Commands.h"

#include <filesystem>

// Holds the rules that turn keys, wheel movement, sphere clicks and media actions into command
// codes, and those that derive the archive's path from the program's. The functions issue nothing
// themselves; they return a code or a value for the caller to act on. The wheel's remainder is the
// one state kept between calls, and only the default archive's choice looks at the file system.
TCommand CommandForKey(char key) {
    switch (key) {
    case '+':
        return TCommand::VolumeUp;
    case '-':
        return TCommand::VolumeDown;
    case 'B':
    case 'b':
        return TCommand::Next;
    case 'C':
    case 'c':
        return TCommand::Pause;
    case 'V':
    case 'v':
        return TCommand::Stop;
    case 'X':
    case 'x':
        return TCommand::Play;
    // Y and Z both mean the previous track, so the same physical key works on keyboard layouts
    // that swap the two letters.
    case 'Y':
    case 'y':
    case 'Z':
    case 'z':
        return TCommand::Previous;
    default:
        return TCommand::None;
    }
}

std::int32_t TWheelNotches::Add(std::int32_t delta) {
    if (delta == 0) {
        return 0;
    }
    // A remainder of 0 counts as not positive here, which does no harm, as resetting it changes
    // nothing.
    if ((delta > 0) != (Remainder > 0)) {
        Remainder = 0;
    }
    // The sum is taken in 64 bits because a delta near the 32-bit limit plus the remainder would
    // overflow. Division and remainder both round towards zero and keep the sign: 100 and then 50
    // make 150, which is one notch with 30 left over, and -150 gives -1 and -30.
    const std::int64_t total = std::int64_t(Remainder) + delta;
    Remainder = static_cast<std::int32_t>(total % WheelNotch);
    return static_cast<std::int32_t>(total / WheelNotch);
}

TCommand CommandForSphereClick(std::int32_t index, std::int32_t currentTrack, bool playing) {
    if (index != currentTrack) {
        return TCommand::PlayTrack;
    }
    return playing ? TCommand::Pause : TCommand::Play;
}

TCommand CommandForMediaAction(TMediaAction action, bool playing, bool paused) {
    switch (action) {
    case TMediaAction::Play:
        return TCommand::Play;
    case TMediaAction::Pause:
        // A paused track still counts as playing, and the Pause command toggles, so without the
        // second test a pause request would resume a paused track.
        return playing && !paused ? TCommand::Pause : TCommand::None;
    case TMediaAction::PlayPause:
        return playing ? TCommand::Pause : TCommand::Play;
    case TMediaAction::Stop:
        return TCommand::Stop;
    case TMediaAction::Next:
        return TCommand::Next;
    case TMediaAction::Previous:
        return TCommand::Previous;
    case TMediaAction::VolumeUp:
        return TCommand::VolumeUp;
    case TMediaAction::VolumeDown:
        return TCommand::VolumeDown;
    }
    return TCommand::None;
}

// Linear in the volume: 50 gives 50 * 0.7 / 100 + 0.3 = 0.65. The value is not clamped, so the
// caller keeps the volume within 0 to 100.
float LogoScaleY(std::int32_t volume) {
    return static_cast<float>(static_cast<double>(volume) * 0.7 / 100.0 + 0.3);
}

std::string ArchivePathFor(const std::string& programPath) {
    const std::size_t slash = programPath.find_last_of('/');
    const std::string name =
        slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    // The dot must be the fourth character from the end with no other dot after it: "disc.exe"
    // becomes "disc.zip", while "disc.so" and "disc.x.y" get ".zip" appended. Only the file name
    // is looked at, so a dot in a folder's name does not count.
    const bool threeLetterExtension = name.size() >= 4 && name[name.size() - 4] == '.' &&
                                      name.find('.', name.size() - 3) == std::string::npos;
    if (threeLetterExtension) {
        return programPath.substr(0, programPath.size() - 3) + "zip";
    }
    return programPath + ".zip";
}

std::string InstalledArchivePathFor(const std::string& programPath) {
    const std::filesystem::path beside(ArchivePathFor(programPath));
    return (beside.parent_path() / ".." / "share" / "musicdisc" / beside.filename())
        .lexically_normal()
        .string();
}

// The error code overloads keep a failed lookup from throwing; such a path counts as not existing.
std::string DefaultArchivePathFor(const std::string& programPath) {
    const std::string beside = ArchivePathFor(programPath);
    std::error_code error;
    if (std::filesystem::exists(beside, error)) {
        return beside;
    }
    const std::string installed = InstalledArchivePathFor(programPath);
    if (std::filesystem::exists(installed, error)) {
        return installed;
    }
    return beside;
}
