// Desktop media controls: the player on the session bus with the two MPRIS 2 interfaces, for the
// desktop's media keys, its sound menu and media applets, phones that remote-control the desktop
// and playerctl. Requests arrive on the main thread through Qt's event loop, between frames.
#pragma once

#include "Commands.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>

struct TSongInfo;

enum class TMediaStatus { Stopped, Playing, Paused };

// What the controls show of the player at one moment.
struct TMediaState {
    TMediaStatus Status = TMediaStatus::Stopped;
    QString DiscTitle;               // empty when the disc has none
    std::int32_t Track = -1;         // index of the current track; -1 when there is none
    const TSongInfo* Song = nullptr; // that track, for its length
    QString Title;
    QString Artist;
    std::int32_t Volume = 100; // 0..100
    std::int64_t Position = 0; // microseconds played of the current stream; 0 for modules
};

// The player as the media controls see and drive it; the main window implements it.
class TMediaPlayer {
public:
    virtual TMediaState MediaState() const = 0;
    // Runs the command through the dispatcher as a request from outside the window: the
    // held-button rule does not apply to it.
    virtual void MediaCommand(TCommand command) = 0;
    // Closes the window as Esc does.
    virtual void MediaQuit() = 0;
    // Shows and activates the window.
    virtual void MediaRaise() = 0;

protected:
    ~TMediaPlayer() = default;
};

// The media action of a Qt key code (Qt::Key_MediaPlay ... Qt::Key_VolumeDown); none for others.
std::optional<TMediaAction> MediaActionForKey(int key);

// A volume level of 0.0 to 1.0 as the player's volume: the nearest step of 5, clamped to 0..100;
// none for a level that is not a number.
std::optional<std::int32_t> VolumeForLevel(double level);

// Microseconds of a stream position given in bytes of 16-bit stereo at 44100 Hz, counted as the
// time text counts it (a signed 32-bit number; a failed query reads 0).
std::int64_t StreamPositionMicroseconds(std::uint64_t position);

class TMediaControls : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceBase = "org.mpris.MediaPlayer2.musicdisc";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";

    // Registers the player on the session bus under ServiceBase, or ServiceBase with
    // ".instance<pid>" when another player holds that name. Without a session bus the controls
    // stay off and say so in one line on standard error.
    explicit TMediaControls(TMediaPlayer& player, QObject* parent = nullptr);
    ~TMediaControls() override;
    TMediaControls(const TMediaControls&) = delete;
    TMediaControls& operator=(const TMediaControls&) = delete;

    // The bus name held; empty when the controls are off.
    QString ServiceName() const { return Service; }

    // The player's status, metadata or volume may have changed: announces what did.
    void Changed();

    // For the adaptors.
    TMediaPlayer& Player;
    void Act(TMediaAction action);
    void SetVolume(double level);
    QString Identity() const;
    QVariantMap Metadata() const;
    static QString StatusName(TMediaStatus status);

private:
    // What was last announced.
    struct TAnnounced {
        QString Identity;
        QString Status;
        std::int32_t Track = -2; // the metadata: the track and what is shown of it
        QString Title;
        QString Artist;
        QString Album;
        std::optional<std::int64_t> Length;
        std::int32_t Volume = -1;
    };
    QVariantMap MetadataOf(const TMediaState& state) const;
    std::optional<std::int64_t> LengthOf(const TMediaState& state) const;

    QString Service;
    bool Holding = false; // Changed() waits until a run of commands is over
    TAnnounced Announced;
    mutable std::map<std::int32_t, std::optional<std::int64_t>> Lengths; // by track index
};
