#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QToolBar;

namespace HostKit {

class HostDialog;
class HostDocument;
class Ribbon;

// The main window of a stand-in host: documents in tabs, commands that run
// for a while, settings, real modal and modeless dialogs, classic toolbars
// and ribbons. Every operation reports what happened through the signals
// below, from which each host's SDK raises its own events. Lives on the
// host's main thread, like everything it owns.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum class CommandOutcome { Ended, Cancelled, Failed };

    explicit HostWindow(const QString &productName, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Relative paths of open and save are taken from this folder.
    void setDocumentsFolder(const QString &folder) { documentsFolder = folder; }
    QString resolvePath(const QString &path) const;

    HostDocument *newDocument(const QString &title);
    HostDocument *openDocument(const QString &path, QString *error);
    // Saves the active document; an empty path saves it to its own file.
    bool saveDocument(const QString &path, QString *error);
    bool closeDocument(QString *error);
    bool activateDocument(const QString &title, QString *error);
    HostDocument *activeDocument() const;
    HostDocument *document(const QString &title) const;
    QList<HostDocument *> documents() const;

    // Shows another view: of the active document, or of the named one
    // (which becomes active first).
    bool activateView(const QString &view, const QString &documentTitle, QString *error);

    // The host's command line, where it and its add-ins print messages.
    void printToCommandLine(const QString &text);
    QString commandLineText() const;

    // Commands nest: one may start while others run.
    void startCommand(const QString &name);
    bool finishCommand(const QString &name, CommandOutcome outcome, QString *error);
    QStringList runningCommands() const { return commands; }

    // A manual change is one the user typed; scripts of the host are not.
    void changeSetting(const QString &name, const QVariant &value, bool manual);
    QVariant setting(const QString &name) const { return settings.value(name); }

    // A modal dialog runs its own event loop (as QDialog::exec does) from
    // the next turn of the event loop on; the script goes on inside it.
    HostDialog *openDialog(const QString &title, bool modal, const QSize &size);
    // Closes the newest open dialog of that title as its close box would.
    bool closeDialog(const QString &title, QString *error);
    QList<HostDialog *> openDialogs() const;
    void closeAllDialogs();

    QToolBar *addClassicToolbar(const QString &internalName, const QString &displayName);
    QToolBar *classicToolbar(const QString &internalName) const;
    QList<QToolBar *> classicToolbars() const;
    bool removeClassicToolbar(const QString &internalName);
    Ribbon *addRibbon(const QString &internalName);
    Ribbon *ribbon(const QString &internalName) const;
    QList<Ribbon *> ribbons() const;

    // Triggers the action whose object name or text is the given one, as a
    // click on its button would.
    bool triggerAction(const QString &nameOrText, QString *error);

    // When the action being announced by one of the signals below happened,
    // on the monotonic clock in milliseconds: read before any listener runs,
    // so that what one listener does (an add-in making a thumbnail) does not
    // move another's record of the action. 0 outside an announcement.
    qint64 actionTime() const { return announcedAt; }

signals:
    void documentCreated(HostKit::HostDocument *document);
    void documentOpened(HostKit::HostDocument *document);
    void documentAboutToBeSaved(HostKit::HostDocument *document, const QString &path);
    void documentSaved(HostKit::HostDocument *document);
    void documentAboutToClose(HostKit::HostDocument *document);
    void documentClosed(const QString &title, const QString &path);
    // previous is null when no document was active before.
    void documentActivated(HostKit::HostDocument *current, HostKit::HostDocument *previous);
    // A view came to the front (also the current view of a document that
    // became active); previousDocument is null when no view was shown before.
    void viewActivated(HostKit::HostDocument *document, const QString &view, HostKit::HostDocument *previousDocument,
                       const QString &previousView);

    void commandStarted(const QString &name);
    void commandFinished(const QString &name, HostKit::HostWindow::CommandOutcome outcome);

    void settingAboutToChange(const QString &name);
    void settingChanged(const QString &name, const QVariant &value, bool manual);

    // A dialog was shown or hidden, with its client area on the screen.
    void dialogOpened(const QString &title, const QRect &client, bool modal);
    void dialogClosed(const QString &title, const QRect &client);

    // The event loop is about to wait for events: the host is idle.
    void idle();

private:
    // Emits through emitSignal with actionTime() set to now; nests.
    template <typename Emit>
    void announce(Emit &&emitSignal);
    void addDocument(HostDocument *document);
    void announceActiveDocument();
    void announceActiveView();

    QString documentsFolder;
    QStackedWidget *ribbonArea;
    QTabWidget *documentTabs;
    QPointer<HostDocument> lastActive;
    QPointer<HostDocument> lastViewDocument;
    QString lastView;
    QPlainTextEdit *commandLine;
    QStringList commands;
    QHash<QString, QVariant> settings;
    int untitledCount = 0;
    qint64 announcedAt = 0;
};

} // namespace HostKit
