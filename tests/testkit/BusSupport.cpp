// A second client of the session bus, for the tests of the media controls.
#include "BusSupport.h"

#include "AppSupport.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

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

QVariantMap TObserver::PlayerProperties(const QString& service, int limitMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    call << PlayerInterface;
    QDBusPendingReply<QVariantMap> reply = Connection.asyncCall(call, limitMs);
    if (!appsupport::ProcessUntil([&] { return reply.isFinished(); },
                                  std::chrono::milliseconds(limitMs)) ||
        reply.isError()) {
        return {};
    }
    return reply.value();
}

qlonglong LengthOf(const QVariant& metadata) {
    const QVariantMap map = MapOf(metadata);
    return map.contains(QStringLiteral("mpris:length"))
               ? map.value(QStringLiteral("mpris:length")).toLongLong()
               : -1;
}

} // namespace bussupport
