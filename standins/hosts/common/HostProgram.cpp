/*
 * Carries a host from its command line to its exit code in one pass through run(). Options are
 * checked first, then the window is made, the script read, the add-in loaded, and the event loop
 * runs until the script or the user ends it. Shutdown goes dialogs first, add-in next, window
 * last. Derived hosts join in through virtual methods whose order is fixed here. Failures before
 * the event loop return at once with 2 or 3; later ones collect in exitCode and problemReported.
 */
#include "HostProgram.h"

#include "EventJournal.h"
#include "HostDialog.h"
#include "HostDocument.h"
#include "HostWindow.h"
#include "ScriptPlayer.h"
#include "StandardActions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <memory>

namespace HostKit {

namespace {

void complain(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
}

} // namespace

// Only sets a flag besides printing, so the host runs on; run() weighs the flag in its last line.
void HostProgram::reportProblem(const QString &message)
{
    complain(message);
    problemReported = true;
}

int HostProgram::run(int argc, char **argv)
{
    // Must exist before any widget. As the first local it is also destroyed last, after the window
    // on every return path.
    QApplication application(argc, argv);
    QApplication::setApplicationName(productName());

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption addInOption(QStringLiteral("addin"), QStringLiteral("The add-in to load."),
                                         QStringLiteral("path"));
    const QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("A script of user actions to replay."),
                                          QStringLiteral("path"));
    const QCommandLineOption documentsOption(QStringLiteral("documents"),
                                             QStringLiteral("Folder of relative document paths."), QStringLiteral("folder"));
    const QCommandLineOption delayOption(QStringLiteral("step-delay"), QStringLiteral("Milliseconds between steps."),
                                         QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption eventLogOption(QStringLiteral("event-log"),
                                            QStringLiteral("Writes every user action with its time to this file."),
                                            QStringLiteral("path"));
    const QCommandLineOption thumbnailDelayOption(
        QStringLiteral("thumbnail-delay"), QStringLiteral("Milliseconds that making a document's picture takes."),
        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({addInOption, scriptOption, documentsOption, delayOption, eventLogOption, thumbnailDelayOption});
    // Has to come before process(), which ends the program itself on an option it does not know.
    addOptions(parser);
    parser.process(application);

    QString error;
    bool delayOk = false;
    // The flag tells bad text from a real 0: "abc" gives 0 with delayOk false. "-5" converts well
    // and is caught by the sign test.
    const int stepDelayMs = parser.value(delayOption).toInt(&delayOk);
    if (!delayOk || stepDelayMs < 0) {
        complain(QStringLiteral("--step-delay takes milliseconds"));
        return 3;
    }
    bool thumbnailDelayOk = false;
    const int thumbnailDelayMs = parser.value(thumbnailDelayOption).toInt(&thumbnailDelayOk);
    if (!thumbnailDelayOk || thumbnailDelayMs < 0) {
        complain(QStringLiteral("--thumbnail-delay takes milliseconds"));
        return 3;
    }
    HostDocument::setThumbnailDelayMs(thumbnailDelayMs);
    if (!readOptions(parser, &error)) {
        complain(error);
        return 3;
    }

    std::unique_ptr<HostWindow> window(createWindow());
    if (parser.isSet(documentsOption))
        window->setDocumentsFolder(parser.value(documentsOption));
    if (parser.isSet(eventLogOption)) {
        auto *journal = new EventJournal(*window, parser.value(eventLogOption));
        if (!journal->isOpen()) {
            complain(QStringLiteral("cannot write the event log: %1").arg(journal->errorString()));
            // From here on every early return calls this first, while the window still exists, so
            // the host can let go of it.
            windowClosing();
            return 3;
        }
    }
    window->show();

    ScriptPlayer player;
    player.setStepDelayMs(stepDelayMs);
    addStandardActions(player, *window);
    addActions(player);
    const bool scripted = parser.isSet(scriptOption);
    // Read before the add-in is touched, so an unreadable script ends with 3 and no add-in code
    // has run.
    if (scripted && !player.load(parser.value(scriptOption), &error)) {
        complain(QStringLiteral("%1:%2").arg(parser.value(scriptOption), error));
        windowClosing();
        return 3;
    }

    AddInLibrary library;
    bool addInLoaded = false;
    if (parser.isSet(addInOption)) {
        QString libraryPath;
        // Each step runs only if the one before succeeded, and the first to fail ends the chain.
        if (!resolveAddIn(parser.value(addInOption), &libraryPath, &error) || !library.open(libraryPath, &error)
            || !loadAddIn(library, &error)) {
            complain(error);
            windowClosing();
            return 2;
        }
        addInLoaded = true;
    }

    int exitCode = 0;
    if (scripted) {
        // Connected before start() so that an early finish is not missed. The captured locals stay
        // valid because run() does not return before exec() does.
        QObject::connect(&player, &ScriptPlayer::finished, &application, [&](bool ok, const QString &message) {
            if (!ok) {
                complain(QStringLiteral("%1:%2").arg(parser.value(scriptOption), message));
                exitCode = 1;
            }
            QApplication::quit();
        });
        player.start();
    } else {
        QApplication::setQuitOnLastWindowClosed(true);
    }
    application.exec();

    // The add-in goes while the window and its documents still exist, as
    // when a host shuts down.
    window->closeAllDialogs();
    // Closing a delete-on-close dialog only posts its deletion, and no event loop is left to
    // deliver it. This deletes them while the add-in's code is still loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (addInLoaded && unloadAddIn(library)) {
        if (!library.close(&error)) {
            complain(QStringLiteral("cannot unload the add-in: %1").arg(error));
            // A script that failed keeps its 1; only a 0 becomes 2.
            exitCode = exitCode ? exitCode : 2;
        }
        // A dialog once the add-in's code is gone: an event filter it left
        // installed would be called now and crash the host.
        auto *probe = new HostDialog(QStringLiteral("After the add-in"), QSize(200, 100), window.get());
        probe->show();
        QCoreApplication::processEvents();
        delete probe;
    }
    windowClosing();
    window.reset();
    // A filter or sink the add-in left behind would be reached from here on.
    QCoreApplication::sendPostedEvents();
    // A reported problem counts only when nothing else failed: 0 becomes 4, but 1 stays 1.
    return exitCode == 0 && problemReported ? 4 : exitCode;
}

} // namespace HostKit
