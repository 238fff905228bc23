// The status and time texts of a frame.
#include "FrameTexts.h"

#include "Disc.h"

// Builds the two texts of a frame from the track list and the playback state, keeping nothing
// between calls. TrackAt turns an index outside the list, negative ones included, into a null
// pointer, so FrameTexts can treat "no track" as an ordinary case.
const TSongInfo* TrackAt(std::span<const TSongInfo> tracks, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tracks.size()) {
        return nullptr;
    }
    return &tracks[static_cast<std::size_t>(index)];
}

TFrameTexts FrameTexts(std::span<const TSongInfo> tracks, std::int32_t currentTrack, bool playing,
                       std::int32_t hovered, std::uint64_t position, const std::string& greeting) {
    TFrameTexts texts;
    const TSongInfo* current = TrackAt(tracks, currentTrack);
    // A hovered track takes the status line even while another plays; the time below still belongs
    // to the current track.
    if (const TSongInfo* pointed = TrackAt(tracks, hovered)) {
        texts.Status = "play: " + TrackName(pointed->Artist, pointed->Title);
    } else if (current != nullptr && playing) {
        texts.Status = "playing: " + TrackName(current->Artist, current->Title);
    } else {
        texts.Status = greeting;
    }
    if (current != nullptr) {
        texts.Time = FormatTimeText(playing, current->Kind, position, current->Time);
    }
    return texts;
}

std::string FormatTimeText(bool playing, std::int32_t kind, std::uint64_t position,
                           const std::string& time) {
    if (!playing) {
        return {};
    }
    std::string elapsed;
    if (kind == 1) {
        // The position counts as a signed 32-bit number; a failed query (-1) reads 0:00.
        const auto bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(position));
        // One second is 44100 * 4 = 176400 bytes. A position of 11466000 gives 65 seconds, shown
        // as "1:05" once the seconds are padded to two digits.
        const std::int32_t seconds = bytes / 44100 / 4;
        std::string secondsText = std::to_string(seconds % 60);
        if (secondsText.size() == 1) {
            secondsText = "0" + secondsText;
        }
        elapsed = std::to_string(seconds / 60) + ":" + secondsText;
    } else {
        // For other kinds the position is not read as bytes, so the elapsed time stays unknown
        // while the track's own time is still shown.
        elapsed = "?:??";
    }
    return elapsed + " - " + time;
}
