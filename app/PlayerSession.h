// The player's session: the disc that plays, apart from any window. It owns the loaded disc and
// its source, loads and reloads it (by itself when the disc is a folder that changes), runs the
// commands, prints the problems of each load and keeps the state that the desktop's media
// controls read. The window draws the disc and turns input into commands; a session without a
// window plays and reloads all the same, its scene loaded but never prepared for drawing.
#pragma once

#include "Commands.h"
#include "Disc.h"
#include "Engine.h"
#include "TrackLength.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QTimer;

enum class TMediaStatus { Stopped, Playing, Paused };

// What the media controls show of the player at one moment.
struct TMediaState {
    TMediaStatus Status = TMediaStatus::Stopped;
    QString DiscTitle;       // empty when the disc has none
    std::int32_t Track = -1; // index of the current track; -1 when there is none
    QString Title;
    QString Artist;
    std::optional<std::int64_t> Length; // microseconds, when the track's decoder can tell
    std::int32_t Volume = 100;          // 0..100
    std::int64_t Position = 0;          // microseconds played of the current track
    bool CanSeek = false;               // a track is current
    TLoopMode Loop = TLoopMode::Playlist;
    QString ArtUrl;                     // file:// URI of the disc's cover; empty without one
};

// What a change of the session touched.
enum class TSessionChange : unsigned {
    Playback = 1, // status, current track, volume
    Disc = 2,     // a disc was loaded in place of the last: title, tracks, scene, strip, hint
};
constexpr TSessionChange operator|(TSessionChange a, TSessionChange b) {
    return static_cast<TSessionChange>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool operator&(TSessionChange a, TSessionChange b) {
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

class TPlayerSession : public QObject {
    Q_OBJECT
public:
    // sourcePath: a zip archive or a folder. A folder is watched once the disc is loaded.
    explicit TPlayerSession(std::string sourcePath, QObject* parent = nullptr);
    ~TPlayerSession() override;
    TPlayerSession(const TPlayerSession&) = delete;
    TPlayerSession& operator=(const TPlayerSession&) = delete;

    // The renderer of the disc's scene: makes its context current and returns it, null when
    // there is none. Set by the window before the first load; without it the scene is never
    // prepared.
    std::function<TRenderer*()> SceneRenderer;

    // Loads the disc at start-up: the description, the content it lists, the fixed members;
    // prints its problems and watches a folder. An unreadable description then goes to the
    // window's error box, showError, with why it is unreadable as its detail.
    void Load(const std::function<void(const std::string& message, const std::string& detail)>&
                  showError);
    // F5, or a change in the disc's folder: loads the disc again from its source, keeping the
    // volume and a playing track whose member did not change. Problems go to standard error.
    void Reload();
    // Runs one command now.
    void Execute(TCommand command, std::int32_t value = 0);
    // Moves within the current track to a time in microseconds (before the start is the start;
    // at or past the end, the track ends as it does when played there), or by an offset from
    // where it is. Jumped says where it went. False, and nothing changes, while stopped.
    bool SeekTo(std::int64_t microseconds);
    bool SeekBy(std::int64_t microseconds);
    // What follows a track's end (TLoopMode); Changed tells of a change.
    void SetLoopMode(TLoopMode mode);
    // The window closed: no reload and no look at the sound device from here on.
    void Close();
    // Opens the sound device and starts the engine; false, with the engine's error code kept for
    // the error box, when there is none.
    bool StartSound();
    // The window closed: the engine stops and lets go of the device.
    void StopSound();
    // The engine's error code of the last failed start (0 when none failed).
    std::uint32_t SoundErrorCode() const { return static_cast<std::uint32_t>(SoundError); }
    // Looks at the sound device now and then (see TAudioEngine::CheckDevice) once the engine
    // has started; says in one line when it goes and when it is back.
    void WatchSoundDevice();
    // Follows the engine: a track that ended and the one that took over from it. True when the
    // current track changed (Changed is emitted then too). Runs on a timer and before each frame.
    bool FollowPlayback();
    // The engine the disc plays on.
    TAudioEngine& Engine() { return SoundEngine; }
    // Waits until every track length of the loaded disc is known (for tests and benchmarks).
    void WaitForLengths() const { Lengths.Wait(); }

    const TDisc& Disc() const { return *Loaded; }
    const TPlayback& Playback() const { return Loaded->Playback; }
    // The scene as the frame draws it.
    TScene& Scene() { return Loaded->Scene; }
    const std::string& SourcePath() const { return Source; }
    // The disc's title as shown: the last description that was read; empty when it has none.
    const QString& Title() const { return DiscTitle; }
    // The disc's cover for the media controls, as a file:// URI (empty: none); a change is
    // announced as a change of the playback.
    void SetArtUrl(const QString& url);
    // Problem lines of the last load or reload, as printed.
    const std::vector<std::string>& Problems() const { return ProblemLines; }
    std::uint64_t ReloadCount() const { return Reloads; }
    // "reloaded", with the count of problems; empty before the first reload.
    const std::string& ReloadNotice() const { return Notice; }
    // What the status line tells in the greeting's place for a while after start-up when the
    // disc could not be read or has problems ("disc not found: nosuch.zip", "3 problems:
    // musicdisc --check tells them"); empty for a disc without problems.
    const std::string& StartNotice() const { return FirstNotice; }
    TMediaState MediaState() const;

signals:
    void Changed(TSessionChange what);
    // The current track was moved to a new position (microseconds) by a seek.
    void Jumped(std::int64_t position);

private:
    bool ReportSource() const; // false, with its line printed, when a watched folder is gone
    // Prints the disc's problems, the ones --check finds, and with warnings its warnings; gives
    // the first problem.
    std::optional<TProblem> ReportProblems(bool warnings = false);
    // Watches what the plan of the disc folder names: afresh (every path again, the files that a
    // save by rename replaced among them), or only what changed since the last plan.
    void WatchFolder(bool afresh);
    void FolderChanged(const QString& path);
    void CheckSoundDevice();

    std::string Source;
    TAudioEngine SoundEngine; // outlives the disc, whose channels play on it
    TAudioError SoundError = TAudioError::None;
    std::unique_ptr<TDisc> Loaded;
    QString DiscTitle;
    QString ArtUrl;
    std::vector<std::string> ProblemLines;
    std::uint64_t Reloads = 0;
    std::string Notice;
    std::string FirstNotice;
    // Track lengths of the loaded disc, worked out on threads of their own from its load on.
    TTrackLengths Lengths;
    std::int32_t LengthTrack = -1; // the current track when the lengths were last looked at
    bool LengthSeen = false;       // its length was known then
    QTimer* PlaybackWatch = nullptr;
    QFileSystemWatcher* FolderWatcher = nullptr; // set while the disc is a folder
    QTimer* ReloadTimer = nullptr;               // gathers a burst of changes into one reload
    QTimer* SoundWatch = nullptr;
    void CountLengths();
    bool FolderGone = false; // the disc folder went away; its parent is watched for its return
    QString ParentPath;      // the folder that holds the disc folder
    // The disc folder when it was last watched (device and inode); none while it is gone.
    std::optional<std::pair<unsigned long, unsigned long>> FolderIdentity;
    std::string PassedOver; // what the last watch left out, as said
    bool Closed = false;
};

// Microseconds of a stream position given in bytes of 16-bit stereo at 44100 Hz, counted as the
// time text counts it (a signed 32-bit number; a failed query reads 0).
std::int64_t StreamPositionMicroseconds(std::uint64_t position);

// The start-up notice for a disc whose first problem is first, of count: what is wrong with the
// source itself, or how many problems --check tells. source is the disc's path.
std::string StartNoticeFor(const TProblem& first, std::size_t count, const std::string& source);

// Shown text of a content string: UTF-8 where it is valid, else Latin-1.
QString DisplayText(const std::string& text);
