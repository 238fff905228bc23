// A second client of the session bus, for the tests of the media controls.
#include "BusSupport.h"

#include "AppSupport.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>

namespace bussupport {

namespace {

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

QVariantMap MapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

} // namespace

TObserver::TObserver()
    : Connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                               QStringLiteral("musicdisc-test-observer"))) {
    Connection.connect(QString(), ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this, SLOT(Take(QDBusMessage)));
}

TObserver::~TObserver() {
    QDBusConnection::disconnectFromBus(QStringLiteral("musicdisc-test-observer"));
}

void TObserver::Take(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() >= 2 && arguments[0].toString() == PlayerInterface) {
        Changes.push_back(MapOf(arguments[1]));
    }
}

QDBusMessage TObserver::Call(const QDBusMessage& call, int limitMs) {
    QDBusPendingCall pending = Connection.asyncCall(call, limitMs);
    if (!appsupport::ProcessUntil([&] { return pending.isFinished(); },
                                  std::chrono::milliseconds(limitMs))) {
        return call.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply"));
    }
    return pending.reply();
}

QVariantMap TObserver::PlayerProperties(const QString& service, int limitMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    call << PlayerInterface;
    const QDBusMessage reply = Call(call, limitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return MapOf(reply.arguments().at(0));
}

qlonglong LengthOf(const QVariant& metadata) {
    const QVariantMap map = MapOf(metadata);
    return map.contains(QStringLiteral("mpris:length"))
               ? map.value(QStringLiteral("mpris:length")).toLongLong()
               : -1;
}

QString ArtUrlOf(const QVariant& metadata) {
    return MapOf(metadata).value(QStringLiteral("mpris:artUrl")).toString();
}

} // namespace bussupport
