// Desktop media controls: the player on the session bus with the two MPRIS 2 interfaces, for the
// desktop's media keys, its sound menu and media applets, phones that remote-control the desktop
// and playerctl. Requests arrive on the main thread through Qt's event loop, between frames.
#pragma once

#include "Commands.h"
#include "PlayerSession.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class TMediaObject;
class TPlayerSession;

// The media action of a Qt key code (Qt::Key_MediaPlay ... Qt::Key_VolumeDown); none for others.
std::optional<TMediaAction> MediaActionForKey(int key);

// A volume level of 0.0 to 1.0 as the player's volume: the nearest step of 5, clamped to 0..100;
// none for a level that is not a number.
std::optional<std::int32_t> VolumeForLevel(double level);

class TMediaControls : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceBase = "org.mpris.MediaPlayer2.musicdisc";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";

    // Registers the player on the session bus under ServiceBase, or ServiceBase with
    // ".instance<pid>" when another player holds that name. Without a session bus the controls
    // stay off and say so in one line on standard error.
    // The controls follow the session's changes.
    explicit TMediaControls(TPlayerSession& session, QObject* parent = nullptr);
    ~TMediaControls() override;
    TMediaControls(const TMediaControls&) = delete;
    TMediaControls& operator=(const TMediaControls&) = delete;

    // The bus name held; empty when the controls are off.
    QString ServiceName() const { return Service; }

    // The player's status, metadata or volume may have changed: announces what did.
    void Changed();

    // For the object on the bus.
    TPlayerSession& Session;
    void Act(TMediaAction action);
    void SetVolume(double level);
    // MPRIS SetPosition: moves the current track when track names it and position lies within.
    void SetPosition(const QString& track, std::int64_t position);
    QString Identity() const;
    QVariantMap Metadata() const;
    static QString StatusName(TMediaStatus status);

signals:
    // Quit closes the window as Esc does; Raise shows and activates it.
    void QuitRequested();
    void RaiseRequested();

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
        QString ArtUrl;
        std::int32_t Volume = -1;
        bool CanSeek = false;
        QString Loop;
    };
    QVariantMap MetadataOf(const TMediaState& state) const;

    std::unique_ptr<TMediaObject> Object;
    QString Service;
    bool Holding = false; // Changed() waits until a run of commands is over
    TAnnounced Announced;
};
