// Desktop media controls over D-Bus: the org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player interfaces and their change announcements.
#include "MediaControls.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The track id of an empty disc, as MPRIS reserves it.
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Sends PropertiesChanged for the interface with the changed values.
void Announce(const QString& interface, const QVariantMap& changed) {
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(TMediaControls::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

double LevelOf(std::int32_t volume) {
    return volume / 100.0;
}

} // namespace

// org.mpris.MediaPlayer2: the player as an application.
class TMediaRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit TMediaRootAdaptor(TMediaControls* controls)
        : QDBusAbstractAdaptor(controls), Controls(*controls) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return Controls.Identity(); }
    QString DesktopEntry() const { return QStringLiteral("musicdisc"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    // Quit closes the window after the request's reply has gone out.
    void Quit() { emit Controls.QuitRequested(); }
    void Raise() { emit Controls.RaiseRequested(); }

private:
    TMediaControls& Controls;
};

// org.mpris.MediaPlayer2.Player: playback.
class TMediaPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ Can)
    Q_PROPERTY(bool CanGoPrevious READ Can)
    Q_PROPERTY(bool CanPlay READ Can)
    Q_PROPERTY(bool CanPause READ Can)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ Can)

public:
    explicit TMediaPlayerAdaptor(TMediaControls* controls)
        : QDBusAbstractAdaptor(controls), Controls(*controls) {}

    QString PlaybackStatus() const {
        return TMediaControls::StatusName(Controls.Session.MediaState().Status);
    }
    // Tracks play at their own speed only; a rate set from outside changes nothing.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return Controls.Metadata(); }
    double Volume() const { return LevelOf(Controls.Session.MediaState().Volume); }
    void SetVolume(double level) { Controls.SetVolume(level); }
    qlonglong Position() const { return Controls.Session.MediaState().Position; }
    bool Can() const { return true; }
    bool CanSeek() const { return false; }

public slots:
    void Next() { Controls.Act(TMediaAction::Next); }
    void Previous() { Controls.Act(TMediaAction::Previous); }
    void Pause() { Controls.Act(TMediaAction::Pause); }
    void PlayPause() { Controls.Act(TMediaAction::PlayPause); }
    void Stop() { Controls.Act(TMediaAction::Stop); }
    void Play() { Controls.Act(TMediaAction::Play); }
    // The player cannot seek and opens nothing but its disc.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    TMediaControls& Controls;
};

std::optional<TMediaAction> MediaActionForKey(int key) {
    switch (key) {
    case Qt::Key_MediaPlay:
        return TMediaAction::Play;
    case Qt::Key_MediaPause:
        return TMediaAction::Pause;
    case Qt::Key_MediaTogglePlayPause:
        return TMediaAction::PlayPause;
    case Qt::Key_MediaStop:
        return TMediaAction::Stop;
    case Qt::Key_MediaNext:
        return TMediaAction::Next;
    case Qt::Key_MediaPrevious:
        return TMediaAction::Previous;
    case Qt::Key_VolumeUp:
        return TMediaAction::VolumeUp;
    case Qt::Key_VolumeDown:
        return TMediaAction::VolumeDown;
    default:
        return std::nullopt;
    }
}

std::optional<std::int32_t> VolumeForLevel(double level) {
    if (std::isnan(level)) {
        return std::nullopt;
    }
    const double clamped = std::clamp(level, 0.0, 1.0);
    return static_cast<std::int32_t>(std::lround(clamped * 20.0)) * 5;
}

TMediaControls::TMediaControls(TPlayerSession& session, QObject* parent)
    : QObject(parent), Session(session) {
    connect(&Session, &TPlayerSession::Changed, this, [this] { Changed(); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::cerr << "musicdisc: no D-Bus session bus; media controls are off\n";
        return;
    }
    new TMediaRootAdaptor(this);
    new TMediaPlayerAdaptor(this);
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this)) {
        std::cerr << "musicdisc: " << ObjectPath
                  << " is taken on the session bus; media controls are off\n";
        return;
    }
    QString name = QString::fromLatin1(ServiceBase);
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            std::cerr << "musicdisc: no name on the session bus; media controls are off\n";
            bus.unregisterObject(QString::fromLatin1(ObjectPath));
            return;
        }
    }
    Service = name;
    Changed();
}

TMediaControls::~TMediaControls() {
    if (!Service.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(Service);
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
    }
}

QString TMediaControls::StatusName(TMediaStatus status) {
    switch (status) {
    case TMediaStatus::Playing:
        return QStringLiteral("Playing");
    case TMediaStatus::Paused:
        return QStringLiteral("Paused");
    case TMediaStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

void TMediaControls::Act(TMediaAction action) {
    const TMediaState state = Session.MediaState();
    const TCommand command = CommandForMediaAction(action, state.Status != TMediaStatus::Stopped,
                                                   state.Status == TMediaStatus::Paused);
    if (command != TCommand::None) {
        Session.Execute(command);
    }
}

void TMediaControls::SetVolume(double level) {
    const std::optional<std::int32_t> target = VolumeForLevel(level);
    if (!target) {
        return;
    }
    // Step by step, as the keys move it; one announcement for the whole move.
    Holding = true;
    for (int step = 0; step < 20; ++step) {
        const std::int32_t volume = Session.MediaState().Volume;
        if (volume == *target) {
            break;
        }
        Session.Execute(volume < *target ? TCommand::VolumeUp : TCommand::VolumeDown);
    }
    Holding = false;
    Changed();
}

QString TMediaControls::Identity() const {
    const QString title = Session.MediaState().DiscTitle;
    return title.isEmpty() ? QStringLiteral("musicdisc") : title;
}

QVariantMap TMediaControls::Metadata() const {
    return MetadataOf(Session.MediaState());
}

QVariantMap TMediaControls::MetadataOf(const TMediaState& state) const {
    QVariantMap metadata;
    if (state.Track < 0) {
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(NoTrack)));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/musicdisc/track/") +
                                                        QString::number(state.Track + 1))));
    metadata.insert(QStringLiteral("xesam:title"), state.Title);
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{state.Artist});
    metadata.insert(QStringLiteral("xesam:album"), state.DiscTitle);
    if (state.Length) {
        metadata.insert(QStringLiteral("mpris:length"),
                        QVariant::fromValue(qlonglong(*state.Length)));
    }
    return metadata;
}

void TMediaControls::Changed() {
    if (Service.isEmpty() || Holding) {
        return;
    }
    const TMediaState state = Session.MediaState();
    TAnnounced now;
    now.Identity = state.DiscTitle.isEmpty() ? QStringLiteral("musicdisc") : state.DiscTitle;
    now.Status = StatusName(state.Status);
    now.Track = state.Track;
    now.Title = state.Title;
    now.Artist = state.Artist;
    now.Album = state.DiscTitle;
    now.Length = state.Length;
    now.Volume = state.Volume;

    QVariantMap root;
    if (now.Identity != Announced.Identity) {
        root.insert(QStringLiteral("Identity"), now.Identity);
    }
    QVariantMap player;
    if (now.Status != Announced.Status) {
        player.insert(QStringLiteral("PlaybackStatus"), now.Status);
    }
    if (now.Track != Announced.Track || now.Title != Announced.Title ||
        now.Artist != Announced.Artist || now.Album != Announced.Album ||
        now.Length != Announced.Length) {
        player.insert(QStringLiteral("Metadata"), MetadataOf(state));
    }
    if (now.Volume != Announced.Volume) {
        player.insert(QStringLiteral("Volume"), LevelOf(now.Volume));
    }
    Announced = now;
    Announce(RootInterface, root);
    Announce(PlayerInterface, player);
}

#include "MediaControls.moc"
