// The desktop's media controls as another client of the session bus sees them: the properties of
// the player interface, and the PropertiesChanged signals it sends. The test's own process may hold
// the service: the observer is a connection of its own, and it waits on the event loop.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <vector>

namespace bussupport {

// A second connection to the session bus, closed with the object.
class TObserver : public QObject {
    Q_OBJECT
public:
    TObserver();
    ~TObserver() override;
    TObserver(const TObserver&) = delete;
    TObserver& operator=(const TObserver&) = delete;

    bool Connected() const { return Connection.isConnected(); }
    // Sends the call and waits on the event loop for its reply (an error reply when none comes
    // within the limit).
    QDBusMessage Call(const QDBusMessage& call, int limitMs = 5000);
    // The player interface's properties as the service answers GetAll; empty when it does not
    // answer within the limit.
    QVariantMap PlayerProperties(const QString& service, int limitMs = 5000);
    // The changed properties of every PropertiesChanged of the player interface since the
    // observer was made, in order.
    std::vector<QVariantMap> Changes;

private slots:
    void Take(const QDBusMessage& message);

private:
    QDBusConnection Connection;
};

// The mpris:length of a Metadata value; -1 when it has none.
qlonglong LengthOf(const QVariant& metadata);
// The mpris:artUrl of a Metadata value; empty when it has none.
QString ArtUrlOf(const QVariant& metadata);

} // namespace bussupport
