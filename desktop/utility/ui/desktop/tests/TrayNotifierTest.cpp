// Tray messages without a tray icon: to the desktop's notification service on
// a private session bus when one serves there, else into the log.
#include "ui/desktop/TrayNotifier.h"

#include "core/ErrorLog.h"
#include "testsupport/PrivateSessionBus.h"
#include "testsupport/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A notification service of the test's own, on its own bus connection.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one call that the tests look at; the replaced id, icon name and hints are
    // not kept.
    struct Received
    {
        QString application, summary, body;
        QStringList actions;
        int timeoutMs = 0;
    };
    QList<Received> received;

public slots:
    // Qt derives the D-Bus signature from these parameter types, so they must agree in type and
    // order with what the notifier sends, even where a parameter is unnamed and ignored.
    uint Notify(const QString &application, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int timeoutMs)
    {
        received.append({application, summary, body, actions, timeoutMs});
        // Counted after the append, so the first notification gets 7001, well away from the
        // foreign id 1 used below.
        return 7000 + uint(received.size());
    }
};

} // namespace

// With a null tray and no service registered, both earlier routes decline, which leaves the log.
TEST(TrayNotifierTest, WithoutAnythingToShowItTheMessageIsLogged)
{
    QTemporaryDir folder;
    // Opened before the message is shown, so that the line lands in the temporary folder.
    ASSERT_TRUE(ErrorLog::instance(folder.filePath(QStringLiteral("VidorraUtility.log"))));
    // A private bus where no notification service runs.
    PrivateSessionBus bus;
    // Has to run before the notifier first asks for the session bus, since Qt opens that
    // connection on first use and then reuses it.
    ASSERT_TRUE(bus.start());

    TrayNotifier notifier(nullptr);
    EXPECT_EQ(notifier.showMessage(QStringLiteral("Vidorra"), QStringLiteral("Vidorra is still running."),
                                   QSystemTrayIcon::Information, 10000),
              TrayNotifier::Route::Log);
    // Closed before the file is read back.
    ErrorLog::instance()->close();
    EXPECT_TRUE(TestSupport::readFile(folder.filePath(QStringLiteral("VidorraUtility.log")))
                    .contains("Tray message: Vidorra: Vidorra is still running."));
}

TEST(TrayNotifierTest, WithoutATrayTheNotificationServiceShowsIt)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    // A named connection of its own makes the service a separate bus client, although it lives in
    // the same process and thread as the notifier.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-service"));
    ASSERT_TRUE(serviceBus.isConnected());
    NotificationService service;
    // The object is in place before the name is claimed, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    TrayNotifier notifier(nullptr);
    QSignalSpy clicked(&notifier, &TrayNotifier::messageClicked);
    EXPECT_EQ(notifier.showMessage(QStringLiteral("Vidorra uploaded"), QStringLiteral("Your \"Demo\" recording has been uploaded."),
                                   QSystemTrayIcon::Warning, 10000),
              TrayNotifier::Route::Notifications);
    // The call was merely queued when showMessage returned. qWait runs the event loop, which the
    // service in this thread needs in order to receive it.
    for (int waited = 0; waited < 30000 && service.received.isEmpty(); waited += 20)
        QTest::qWait(20);
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received[0].application, QStringLiteral("Vidorra"));
    EXPECT_EQ(service.received[0].summary, QStringLiteral("Vidorra uploaded"));
    EXPECT_EQ(service.received[0].body, QStringLiteral("Your \"Demo\" recording has been uploaded."));
    EXPECT_EQ(service.received[0].timeoutMs, 10000);
    EXPECT_TRUE(service.received[0].actions.contains(QStringLiteral("default")));

    // A click on someone else's notification means nothing here; on ours it
    // is the message's click.
    const auto invoke = [&](uint id) {
        // Sent as a broadcast, as a real service does, so the notifier receives it for any id and
        // has to filter.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        serviceBus.send(signal);
    };
    // The service having seen the call does not mean its reply was handled; until then 7001 would
    // be ignored like a foreign id.
    QTest::qWait(200); // the notification's id has come back
    invoke(1);
    // Runs the full half second when all is well, since no signal is expected.
    EXPECT_FALSE(clicked.wait(500));
    invoke(7001);
    EXPECT_TRUE(clicked.wait(10000));
    // Removes the connection from Qt's list of names, where it would otherwise outlive the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

#include "TrayNotifierTest.moc"
