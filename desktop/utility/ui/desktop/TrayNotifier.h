#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>

// Shows the recorder's tray messages wherever the desktop can show them: as
// the tray icon's balloon while a tray host runs; without one, through the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus) when it runs; otherwise the message is written to the log.
// A click on the balloon or on the notification emits messageClicked.
// GUI thread only.
class TrayNotifier : public QObject
{
    Q_OBJECT

public:
    enum class Route { Tray, Notifications, Log };

    // tray may be null (no tray icon was made).
    explicit TrayNotifier(QSystemTrayIcon *tray, QObject *parent = nullptr);

    // Where the message went.
    Route showMessage(const QString &title, const QString &text,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int durationMs = 10000);

signals:
    void messageClicked();

private slots:
    void notificationActionInvoked(uint id, const QString &actionKey);

private:
    bool notify(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int durationMs);

    QPointer<QSystemTrayIcon> tray;
    // The notifications this program sent; the service tells every client of
    // every click.
    QSet<uint> sentNotifications;
    bool listening = false;
};
