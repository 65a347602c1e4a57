/*
 * Routes a message by trying the tray, then the session bus, then the log, and reports the first
 * route that accepted it. The bus call is asynchronous: its reply brings back the notification's
 * id, which is kept in a set shared with the slot that receives clicks. Clicks from both visible
 * routes end in the one messageClicked signal, so a listener need not know which route was taken.
 */
#include "ui/desktop/TrayNotifier.h"

#include "core/ErrorLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

const char *notificationIconName(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Warning: return "dialog-warning";
    case QSystemTrayIcon::Critical: return "dialog-error";
    case QSystemTrayIcon::Information: return "dialog-information";
    default: return "";
    }
}

} // namespace

TrayNotifier::TrayNotifier(QSystemTrayIcon *tray, QObject *parent) : QObject(parent), tray(tray)
{
    // Without an icon there is no sender to connect; clicks can then come from notifications
    // alone.
    if (tray)
        connect(tray, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::messageClicked);
}

TrayNotifier::Route TrayNotifier::showMessage(const QString &title, const QString &text,
                                              QSystemTrayIcon::MessageIcon icon, int durationMs)
{
    // The QPointer turns null if the icon is destroyed, so the test is made anew for each message.
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray->showMessage(title, text, icon, durationMs);
        return Route::Tray;
    }
    // True here means that the call was sent, not that the service accepted it; a later error
    // reply does not fall back to the log.
    if (notify(title, text, icon, durationMs))
        return Route::Notifications;
    writeToLog(QStringLiteral("Tray message: %1: %2").arg(title, text));
    return Route::Log;
}

bool TrayNotifier::notify(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                          int durationMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    // Subscribes once, since a second connection would deliver each click twice; a failed attempt
    // is retried with the next message.
    if (!listening) {
        listening = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                SLOT(notificationActionInvoked(uint, QString)));
    }

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The hint has to travel as a D-Bus byte, hence uchar: Critical gives 2, Warning 1, everything
    // else 0.
    const uchar urgency = icon == QSystemTrayIcon::Critical ? 2 : icon == QSystemTrayIcon::Warning ? 1 : 0;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vidorra"));
    // The "default" action is what a click on the notification invokes.
    call << QCoreApplication::applicationName() << uint(0) << QString::fromLatin1(notificationIconName(icon)) << title
         << text << QStringList{QStringLiteral("default"), tr("Open")} << hints << qint32(durationMs);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        // An error reply carries no id. Until a valid one arrives, a click on this notification is
        // not recognised.
        if (reply.isValid())
            sentNotifications.insert(reply.value());
        finished->deleteLater();
    });
    return true;
}

void TrayNotifier::notificationActionInvoked(uint id, const QString &actionKey)
{
    if (sentNotifications.contains(id) && actionKey == QLatin1String("default"))
        emit messageClicked();
}
