// Desktop media controls over D-Bus: the org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player interfaces and their change announcements.
#include "MediaControls.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>

namespace {

// Puts the player session on the D-Bus session bus as an MPRIS media player. TMediaControls claims
// the object path and then a bus name, and TMediaObject receives the calls made on that path: it
// checks their types, reads values from a snapshot of the session's media state, and turns methods
// and property writes into session commands or signals. News flows the other way through
// Changed(), which compares the session's state with Announced, the values last sent, and signals
// the differences. Service, the name obtained, is the switch for outgoing signals: while it is
// empty, nothing is announced.
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The track id of an empty disc, as MPRIS reserves it.
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// The object path that names a track on the bus.
QString TrackPath(std::int32_t track) {
    // Session tracks count from 0 and the paths from 1, so track 0 is /org/musicdisc/track/1.
    // SetPosition compares a caller's path with this text, so both directions must use the same
    // form.
    return QStringLiteral("/org/musicdisc/track/") + QString::number(track + 1);
}

// The inverse of LoopOf: the names must stay the same in both, or a client could not write back
// the LoopStatus it has read. Playlist is also the answer for a value outside the enumeration.
QString LoopName(TLoopMode mode) {
    switch (mode) {
    case TLoopMode::Track:
        return QStringLiteral("Track");
    case TLoopMode::None:
        return QStringLiteral("None");
    case TLoopMode::Playlist:
        break;
    }
    return QStringLiteral("Playlist");
}

// The match is exact and case-sensitive, so "track" gives nullopt, which Set turns into an
// InvalidArgs reply.
std::optional<TLoopMode> LoopOf(const QString& name) {
    if (name == QLatin1String("Playlist")) {
        return TLoopMode::Playlist;
    }
    if (name == QLatin1String("Track")) {
        return TLoopMode::Track;
    }
    if (name == QLatin1String("None")) {
        return TLoopMode::None;
    }
    return std::nullopt;
}

// Sends PropertiesChanged for the interface with the changed values.
void Announce(const QString& interface, const QVariantMap& changed) {
    // Changed() calls this for both interfaces whatever has changed; the empty map of the one
    // without news ends here, so no empty signal goes out.
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(TMediaControls::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The last argument is the list of invalidated properties, whose new values a client would
    // have to fetch. It stays empty because the changed values themselves are sent.
    signal << interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// MPRIS volumes run from 0.0 to 1.0 and the session's from 0 to 100, so 85 becomes 0.85.
// VolumeForLevel goes the other way, but rounds to steps of 5.
double LevelOf(std::int32_t volume) {
    return volume / 100.0;
}

} // namespace

// The object at ObjectPath with its two interfaces. Qt's adaptors would convert whatever a caller
// sends (a string "0.5" for the volume, true for 1.0) and answer a type they cannot convert with
// an internal error: every call is read here, its arguments checked against their D-Bus types,
// and anything else refused with InvalidArgs.
class TMediaObject : public QDBusVirtualObject {
public:
    // Keeps a reference, so the controls must outlive this object.
    explicit TMediaObject(TMediaControls& controls) : Controls(controls) {}

    // Gives just the fragment with the two media interfaces, without a node element around it.
    // Document() wraps the same fragment for an Introspect call that reaches handleMessage.
    QString introspect(const QString&) const override { return Introspection; }
    // The whole introspection document, with the standard interfaces.
    static QString Document();
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    using TProperties = QVariantMap;
    TProperties Properties(const QString& interface) const;
    // The error reply to a Get or Set of a property that the interface, or an interface that the
    // object, does not have; none when both are there.
    static std::optional<QDBusMessage> Missing(const QDBusMessage& message,
                                               const TProperties& properties,
                                               const QString& interface, const QString& name);
    // Get, GetAll, Set and Call each return the reply, normal or error, and send nothing
    // themselves: handleMessage decides whether it goes out.
    QDBusMessage Get(const QDBusMessage& message) const;
    QDBusMessage GetAll(const QDBusMessage& message) const;
    QDBusMessage Set(const QDBusMessage& message);
    QDBusMessage Call(const QDBusMessage& message);

    TMediaControls& Controls;
    static const QString Introspection;
};

// What clients are told about the object. Nothing checks this text against the code, so a property
// added here also needs its entry in Properties(), a writable one its case in Set(), and a method
// its row in the table in Call(), with the same type letters.
const QString TMediaObject::Introspection =
    QStringLiteral(R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
  </interface>
)");

QString TMediaObject::Document() {
    return QStringLiteral(
               "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
               "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
               "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" "
               "direction=\"out\"/></method>\n"
               "  </interface>\n"
               "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
               "    <method name=\"Ping\"/>\n"
               "    <method name=\"GetMachineId\"><arg name=\"machine_uuid\" type=\"s\" "
               "direction=\"out\"/></method>\n"
               "  </interface>\n"
               "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
               "    <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" "
               "direction=\"in\"/><arg name=\"property_name\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
               "    <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" "
               "direction=\"in\"/><arg name=\"values\" type=\"a{sv}\" "
               "direction=\"out\"/></method>\n"
               "    <method name=\"Set\"><arg name=\"interface_name\" type=\"s\" "
               "direction=\"in\"/><arg name=\"property_name\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
               "    <signal name=\"PropertiesChanged\"><arg name=\"interface_name\" "
               "type=\"s\"/><arg name=\"changed_properties\" type=\"a{sv}\"/>"
               "<arg name=\"invalidated_properties\" type=\"as\"/></signal>\n"
               "  </interface>\n") +
           Introspection + QStringLiteral("</node>\n");
}

// Builds the interface's property map afresh on each call, so a read sees the session as it is
// now. An empty map means that the interface is unknown; Missing() and GetAll() rely on this, so a
// known interface must have at least one property.
TMediaObject::TProperties TMediaObject::Properties(const QString& interface) const {
    if (interface == RootInterface) {
        return {{QStringLiteral("CanQuit"), true},
                {QStringLiteral("CanRaise"), true},
                {QStringLiteral("HasTrackList"), false},
                {QStringLiteral("Identity"), Controls.Identity()},
                {QStringLiteral("DesktopEntry"), QStringLiteral("musicdisc")},
                {QStringLiteral("SupportedUriSchemes"), QStringList()},
                {QStringLiteral("SupportedMimeTypes"), QStringList()}};
    }
    if (interface == PlayerInterface) {
        // One snapshot serves status, volume, position, seeking and loop mode, so these values
        // belong to the same moment. Metadata() takes a snapshot of its own.
        const TMediaState state = Controls.Session.MediaState();
        // Tracks play at their own speed only.
        return {{QStringLiteral("PlaybackStatus"), TMediaControls::StatusName(state.Status)},
                {QStringLiteral("Rate"), 1.0},
                {QStringLiteral("MinimumRate"), 1.0},
                {QStringLiteral("MaximumRate"), 1.0},
                {QStringLiteral("Metadata"), Controls.Metadata()},
                {QStringLiteral("Volume"), LevelOf(state.Volume)},
                {QStringLiteral("Position"), QVariant::fromValue(qlonglong(state.Position))},
                {QStringLiteral("CanGoNext"), true},
                {QStringLiteral("CanGoPrevious"), true},
                {QStringLiteral("CanPlay"), true},
                {QStringLiteral("CanPause"), true},
                {QStringLiteral("CanSeek"), state.CanSeek},
                {QStringLiteral("CanControl"), true},
                {QStringLiteral("LoopStatus"), LoopName(state.Loop)}};
    }
    return {};
}

// Routes a call by its interface: introspection, property access, or the media methods. Returning
// true tells Qt that the message has been dealt with, which includes calls answered with an error;
// false is kept for messages that are not method calls.
bool TMediaObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    QDBusMessage reply;
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        reply = message.member() == QLatin1String("Introspect") && message.signature().isEmpty()
                    ? message.createReply(Document())
                    : message.createErrorReply(QDBusError::UnknownMethod, message.member());
    } else if (message.interface() == PropertiesInterface) {
        const QString member = message.member();
        reply = member == QLatin1String("Get")      ? Get(message)
                : member == QLatin1String("GetAll") ? GetAll(message)
                : member == QLatin1String("Set")
                    ? Set(message)
                    : message.createErrorReply(QDBusError::UnknownMethod, member);
    } else {
        // Calls that name no interface, which D-Bus permits, also arrive here, and Call() then
        // matches them by method name alone.
        reply = Call(message);
    }
    // A caller may ask for no reply. The request has been carried out by now, so only the sending
    // is skipped.
    if (!message.isReplyRequired() || message.isDelayedReply()) {
        return true;
    }
    connection.send(reply);
    return true;
}

std::optional<QDBusMessage> TMediaObject::Missing(const QDBusMessage& message,
                                                  const TProperties& properties,
                                                  const QString& interface, const QString& name) {
    // The interface is tested before the name: with an unknown interface the map is empty, and the
    // name test alone would blame the property instead.
    if (properties.isEmpty()) {
        return message.createErrorReply(QDBusError::UnknownInterface, interface);
    }
    if (!properties.contains(name)) {
        return message.createErrorReply(QDBusError::UnknownProperty, name);
    }
    return std::nullopt;
}

QDBusMessage TMediaObject::Get(const QDBusMessage& message) const {
    // The signature test guards the at(0) and at(1) below: past it, the message holds exactly two
    // strings.
    if (message.signature() != QLatin1String("ss")) {
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("Get takes an interface and a name"));
    }
    const QString interface = message.arguments().at(0).toString();
    const QString name = message.arguments().at(1).toString();
    const TProperties properties = Properties(interface);
    if (auto error = Missing(message, properties, interface, name)) {
        return *error;
    }
    // The value is wrapped in a QDBusVariant so that it travels as D-Bus type v, as the Properties
    // interface declares for Get, and not as its bare type.
    return message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name))));
}

QDBusMessage TMediaObject::GetAll(const QDBusMessage& message) const {
    if (message.signature() != QLatin1String("s")) {
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("GetAll takes an interface"));
    }
    const QString interface = message.arguments().at(0).toString();
    const TProperties properties = Properties(interface);
    if (properties.isEmpty()) {
        return message.createErrorReply(QDBusError::UnknownInterface, interface);
    }
    // The map goes out as a{sv}, where Qt wraps each value as a variant itself, so no QDBusVariant
    // is needed here as it is in Get.
    return message.createReply(QVariant::fromValue(properties));
}

// Checks in a fixed order: argument types, then whether the property exists, then whether it may
// be written, then the value's type. Writing Identity therefore gives PropertyReadOnly, while a
// misspelt name gives UnknownProperty.
QDBusMessage TMediaObject::Set(const QDBusMessage& message) {
    if (message.signature() != QLatin1String("ssv")) {
        return message.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("Set takes an interface, a name and a value"));
    }
    const QString interface = message.arguments().at(0).toString();
    const QString name = message.arguments().at(1).toString();
    if (auto error = Missing(message, Properties(interface), interface, name)) {
        return *error;
    }
    // These three names must agree with the readwrite entries of the introspection text. A further
    // writable property also needs its own branch below, since whatever is not LoopStatus or
    // Volume is handled as Rate.
    const bool writable = interface == PlayerInterface &&
                          (name == QLatin1String("Volume") || name == QLatin1String("Rate") ||
                           name == QLatin1String("LoopStatus"));
    if (!writable) {
        return message.createErrorReply(QDBusError::PropertyReadOnly, name);
    }
    if (name == QLatin1String("LoopStatus")) {
        // The argument arrives as a QDBusVariant around the real value. The type is compared
        // before toString(), which would otherwise turn a number into text.
        const QVariant value = message.arguments().at(2).value<QDBusVariant>().variant();
        const std::optional<TLoopMode> mode = value.metaType() == QMetaType::fromType<QString>()
                                                  ? LoopOf(value.toString())
                                                  : std::nullopt;
        if (!mode) {
            return message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("LoopStatus takes \"None\", \"Track\" or \"Playlist\""));
        }
        Controls.Session.SetLoopMode(*mode);
        return message.createReply();
    }
    // The value must be a double, as the interface says: nothing else is converted.
    const QVariant value = message.arguments().at(2).value<QDBusVariant>().variant();
    // An integer 1 is refused although it would convert to 1.0, since its D-Bus type is not d.
    if (value.metaType() != QMetaType::fromType<double>()) {
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        name + QStringLiteral(" takes a double"));
    }
    const double level = value.toDouble();
    // A rate other than 0 is accepted and changes nothing, so writing 1.0 or 1.5 gets a normal
    // reply while the track plays on at its own speed. A volume of 0.0 is caught by the first
    // branch and so never pauses.
    if (name == QLatin1String("Volume")) {
        Controls.SetVolume(level);
    } else if (level == 0.0) {
        // A rate of 0 stands for a pause; the player knows no other rate than 1.
        Controls.Act(TMediaAction::Pause);
    }
    return message.createReply();
}

// Looks the method up in a table, checks its signature, runs its action and then makes the reply.
// The actions hold the message by reference, so they must run within this call and not be stored
// for later.
QDBusMessage TMediaObject::Call(const QDBusMessage& message) {
    const QString interface = message.interface();
    const QString member = message.member();
    // The methods by interface, with their arguments' types.
    struct TMethod {
        // A reference to one of the interface constants above, which live as long as the program,
        // so no string is copied for each row.
        const QString& Interface;
        const char* Name;
        // The D-Bus type letters of the arguments in one string: "x" is a 64-bit integer, "ox" an
        // object path followed by one, and an empty string stands for no arguments.
        const char* Signature;
        std::function<void()> Act;
    };
    const TMethod methods[] = {
        {RootInterface, "Raise", "", [this] { emit Controls.RaiseRequested(); }},
        // Quit closes the window after the request's reply has gone out.
        {RootInterface, "Quit", "", [this] { emit Controls.QuitRequested(); }},
        {PlayerInterface, "Next", "", [this] { Controls.Act(TMediaAction::Next); }},
        {PlayerInterface, "Previous", "", [this] { Controls.Act(TMediaAction::Previous); }},
        {PlayerInterface, "Pause", "", [this] { Controls.Act(TMediaAction::Pause); }},
        {PlayerInterface, "PlayPause", "", [this] { Controls.Act(TMediaAction::PlayPause); }},
        {PlayerInterface, "Stop", "", [this] { Controls.Act(TMediaAction::Stop); }},
        {PlayerInterface, "Play", "", [this] { Controls.Act(TMediaAction::Play); }},
        {PlayerInterface, "Seek", "x",
         [this, &message] { Controls.Session.SeekBy(message.arguments().at(0).toLongLong()); }},
        {PlayerInterface, "SetPosition", "ox",
         [this, &message] {
             // The session is not called directly here: the track path has to be compared with the
             // track that plays first. An ignored request still gets a normal reply.
             Controls.SetPosition(message.arguments().at(0).value<QDBusObjectPath>().path(),
                                  message.arguments().at(1).toLongLong());
         }},
        // The player opens nothing but its disc.
        {PlayerInterface, "OpenUri", "s", [] {}},
    };
    for (const TMethod& method : methods) {
        // A call without an interface matches on the name alone. That is unambiguous as long as no
        // method name appears under both interfaces in the table.
        if (member != QLatin1String(method.Name) ||
            !(interface.isEmpty() || interface == method.Interface)) {
            continue;
        }
        // Tested before the action runs, because the actions read their arguments by index. A Seek
        // sent with a 32-bit integer has signature "i" and is answered with: Seek takes "x".
        if (message.signature() != QLatin1String(method.Signature)) {
            return message.createErrorReply(QDBusError::InvalidArgs,
                                            member + QStringLiteral(" takes \"") +
                                                QLatin1String(method.Signature) + "\"");
        }
        method.Act();
        return message.createReply();
    }
    // Also reached when the method exists under the other interface, such as Next asked of
    // org.mpris.MediaPlayer2.
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("no method ") + member + " in " + interface);
}

// Translates a Qt key code into a media action. The two volume actions come from here and from no
// bus method, since bus clients write the Volume property instead.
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

// Rounds a level to the nearest multiple of 5: 0.52 gives 10.4, rounded to 10, so 50; 0.53 gives
// 10.6, rounded to 11, so 55. Levels outside the range are clamped, so 1.7 gives 100.
std::optional<std::int32_t> VolumeForLevel(double level) {
    // Tested first because NaN passes through std::clamp unchanged, and std::lround has no defined
    // result for it.
    if (std::isnan(level)) {
        return std::nullopt;
    }
    const double clamped = std::clamp(level, 0.0, 1.0);
    return static_cast<std::int32_t>(std::lround(clamped * 20.0)) * 5;
}

TMediaControls::TMediaControls(TPlayerSession& session, QObject* parent)
    : QObject(parent), Session(session) {
    // The kind of change is not looked at: Changed() finds out by comparison what is new. Both
    // connections are made before the bus is tried, so their handlers must cope with an empty
    // Service, and they do when the controls are off.
    connect(&Session, &TPlayerSession::Changed, this, [this] { Changed(); });
    connect(&Session, &TPlayerSession::Jumped, this, [this](std::int64_t position) {
        if (Service.isEmpty()) {
            return;
        }
        QDBusMessage seeked = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                         PlayerInterface, QStringLiteral("Seeked"));
        // MPRIS times are in microseconds and the session's position goes out unscaled. The cast
        // chooses the 64-bit type that Qt sends as x.
        seeked << QVariant::fromValue(qlonglong(position));
        QDBusConnection::sessionBus().send(seeked);
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::cerr << "musicdisc: no D-Bus session bus; media controls are off\n";
        return;
    }
    // The object is registered before the name is requested, so a client that notices the name
    // finds the object already in place.
    Object = std::make_unique<TMediaObject>(*this);
    if (!bus.registerVirtualObject(QString::fromLatin1(ObjectPath), Object.get())) {
        std::cerr << "musicdisc: " << ObjectPath
                  << " is taken on the session bus; media controls are off\n";
        return;
    }
    QString name = QString::fromLatin1(ServiceBase);
    // The plain name can belong to one program at a time, so a second running copy adds its
    // process id: process 4321 asks for the name ending in .instance4321.
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            std::cerr << "musicdisc: no name on the session bus; media controls are off\n";
            // Without a name the controls are off, so the path is given back here; the destructor
            // would not do it, as it acts only when Service is set.
            bus.unregisterObject(QString::fromLatin1(ObjectPath));
            return;
        }
    }
    // Set only once both path and name are held, which opens the way for signals. It must precede
    // the Changed() below, which returns at once while Service is empty.
    Service = name;
    Changed();
}

TMediaControls::~TMediaControls() {
    // A set Service means that both registrations succeeded. The name is released first, so that
    // it does not lead clients to a path that is already gone.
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

// The meaning of an action depends on the playback state, so two facts go with it: whether
// anything is started, playing or paused, and whether it is paused. An action that maps to
// TCommand::None does nothing.
void TMediaControls::Act(TMediaAction action) {
    const TMediaState state = Session.MediaState();
    const TCommand command = CommandForMediaAction(action, state.Status != TMediaStatus::Stopped,
                                                   state.Status == TMediaStatus::Paused);
    if (command != TCommand::None) {
        Session.Execute(command);
    }
}

void TMediaControls::SetPosition(const QString& track, std::int64_t position) {
    // A stale track, or a place outside the track, changes nothing.
    const TMediaState state = Session.MediaState();
    // A track below 0 means that none is current. With track index 2 playing, only
    // /org/musicdisc/track/3 is accepted, so a request made just before a track change cannot move
    // the next track. A position equal to the length passes, and without a known length there is
    // no upper limit.
    if (state.Track < 0 || track != TrackPath(state.Track) || position < 0 ||
        (state.Length && position > *state.Length)) {
        return;
    }
    Session.SeekTo(position);
}

void TMediaControls::SetVolume(double level) {
    // NaN gives no target and leaves the volume alone, though Set still answers with a normal
    // reply.
    const std::optional<std::int32_t> target = VolumeForLevel(level);
    if (!target) {
        return;
    }
    // Step by step, as the keys move it; one announcement for the whole move.
    Holding = true;
    // Twenty steps of 5 span 0 to 100, and the limit also ends the loop if the target is never
    // met. The volume is read anew before each command: from 85 with a level of 0.7 the target is
    // 70, which takes three VolumeDown commands of 5.
    for (int step = 0; step < 20; ++step) {
        const std::int32_t volume = Session.MediaState().Volume;
        if (volume == *target) {
            break;
        }
        Session.Execute(volume < *target ? TCommand::VolumeUp : TCommand::VolumeDown);
    }
    // Must be cleared before Changed() is called, which would otherwise return early. That call
    // compares against the values last announced, so it also picks up other changes that were held
    // back during the move.
    Holding = false;
    Changed();
}

// The disc's title stands in as the player's name. Changed() works out the same value with the
// same fallback; the two must agree, or a client reading Identity would see something other than
// what was announced.
QString TMediaControls::Identity() const {
    const QString title = Session.MediaState().DiscTitle;
    return title.isEmpty() ? QStringLiteral("musicdisc") : title;
}

QVariantMap TMediaControls::Metadata() const {
    return MetadataOf(Session.MediaState());
}

// Takes the state as an argument so that Changed() can build the map from the very snapshot it
// compared.
QVariantMap TMediaControls::MetadataOf(const TMediaState& state) const {
    QVariantMap metadata;
    // With no current track the map holds the reserved track id and nothing else, so clients do
    // not keep showing an old title.
    if (state.Track < 0) {
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(NoTrack)));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(TrackPath(state.Track))));
    metadata.insert(QStringLiteral("xesam:title"), state.Title);
    // A list of one, since xesam:artist is defined as a list of strings; a plain string would go
    // out with the wrong type.
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{state.Artist});
    metadata.insert(QStringLiteral("xesam:album"), state.DiscTitle);
    // Length and cover are left out when not known, so a client sees no entry instead of a zero
    // length or an empty address.
    if (state.Length) {
        metadata.insert(QStringLiteral("mpris:length"),
                        QVariant::fromValue(qlonglong(*state.Length)));
    }
    if (!state.ArtUrl.isEmpty()) {
        metadata.insert(QStringLiteral("mpris:artUrl"), state.ArtUrl);
    }
    return metadata;
}

// Announces what differs from the last announcement. Position is deliberately not among the
// compared values: it moves all the time, clients read it when they need it, and jumps are
// reported by Seeked.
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
    now.ArtUrl = state.ArtUrl;
    now.Volume = state.Volume;
    now.CanSeek = state.CanSeek;
    now.Loop = LoopName(state.Loop);

    QVariantMap root;
    if (now.Identity != Announced.Identity) {
        root.insert(QStringLiteral("Identity"), now.Identity);
    }
    QVariantMap player;
    if (now.Status != Announced.Status) {
        player.insert(QStringLiteral("PlaybackStatus"), now.Status);
    }
    // Metadata is one property, so a change in any of its parts sends the whole map again. A value
    // newly added to MetadataOf() needs a field in TAnnounced and a comparison here, or its
    // changes would go unannounced.
    if (now.Track != Announced.Track || now.Title != Announced.Title ||
        now.Artist != Announced.Artist || now.Album != Announced.Album ||
        now.Length != Announced.Length || now.ArtUrl != Announced.ArtUrl) {
        player.insert(QStringLiteral("Metadata"), MetadataOf(state));
    }
    if (now.Volume != Announced.Volume) {
        player.insert(QStringLiteral("Volume"), LevelOf(now.Volume));
    }
    if (now.CanSeek != Announced.CanSeek) {
        player.insert(QStringLiteral("CanSeek"), now.CanSeek);
    }
    if (now.Loop != Announced.Loop) {
        player.insert(QStringLiteral("LoopStatus"), now.Loop);
    }
    // The new baseline: a second call with nothing changed finds two empty maps, and Announce
    // sends neither.
    Announced = now;
    Announce(RootInterface, root);
    Announce(PlayerInterface, player);
}
