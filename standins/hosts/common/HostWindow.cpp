/*
 * Turns each operation on the window into a change of state and the signals that report it, mostly
 * sent through announce(), which stamps their time. The tab widget is the one record of which
 * documents are open and which is active. Activation is reported by comparing the active document
 * and view with those last announced, so a change reached by several paths is reported once. Where
 * another signal must come first, the tab widget's signals are blocked and
 * announceActiveDocument() is called by hand afterwards.
 */
#include "HostWindow.h"

#include "EventJournal.h"
#include "HostDialog.h"
#include "HostDocument.h"
#include "Ribbon.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>


namespace HostKit {

// A listener may cause a further action, so the outer time is kept and put back. If an action at
// 1000 leads to one at 1040, listeners of the inner one read 1040 and the remaining listeners of
// the outer one read 1000 again. The outermost call restores 0.
template <typename Emit>
void HostWindow::announce(Emit &&emitSignal)
{
    const qint64 outer = announcedAt;
    announcedAt = monotonicMs();
    emitSignal();
    announcedAt = outer;
}

HostWindow::HostWindow(const QString &productName, QWidget *parent)
    : QMainWindow(parent),
      documentsFolder(QDir::currentPath()),
      ribbonArea(new QStackedWidget),
      documentTabs(new QTabWidget),
      commandLine(new QPlainTextEdit)
{
    setWindowTitle(productName);
    setObjectName(productName);
    auto *centre = new QWidget(this);
    auto *layout = new QVBoxLayout(centre);
    // The ribbon area may not grow past its preferred height; the stretch of 1 below gives the
    // spare height to the documents.
    ribbonArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(ribbonArea);
    layout->addWidget(documentTabs, 1);
    commandLine->setReadOnly(true);
    commandLine->setObjectName(QStringLiteral("commandLine"));
    commandLine->setMaximumHeight(80);
    layout->addWidget(commandLine);
    setCentralWidget(centre);
    resize(900, 640);

    connect(documentTabs, &QTabWidget::currentChanged, this, [this] { announceActiveDocument(); });
    // Without an application object there is no dispatcher, and a window made then would not emit
    // idle().
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &HostWindow::idle);
}

// Closes the dialogs while this class's members still exist, since their hidden handlers call
// announce(). The base destructor would delete them only after those members are gone.
HostWindow::~HostWindow()
{
    closeAllDialogs();
}

// An absolute path comes back unchanged; with the folder /docs, "a.txt" becomes /docs/a.txt.
QString HostWindow::resolvePath(const QString &path) const
{
    return QDir(documentsFolder).absoluteFilePath(path);
}

// The caller must emit its own signal and then call announceActiveDocument(), because the tab
// change made here reports nothing. The tab widget takes ownership of the document.
void HostWindow::addDocument(HostDocument *document)
{
    // Created (or opened) first, activated after, as a real host reports it.
    const QSignalBlocker blocker(documentTabs);
    documentTabs->addTab(document, document->title());
    documentTabs->setCurrentWidget(document);
}

// Both last-announced documents are held by QPointer and read as null once deleted: after A is
// closed and B comes forward, B is announced with no previous document.
void HostWindow::announceActiveDocument()
{
    HostDocument *current = activeDocument();
    if (current == lastActive)
        return;
    HostDocument *previous = lastActive;
    // Updated before emitting, so a listener that leads back here finds nothing left to report.
    lastActive = current;
    if (current)
        announce([&] { emit documentActivated(current, previous); });
    announceActiveView();
}

// Document and view name are compared together, so going from "Default" of one document to
// "Default" of another counts as a change.
void HostWindow::announceActiveView()
{
    HostDocument *current = activeDocument();
    if (!current || (current == lastViewDocument && current->currentView() == lastView))
        return;
    HostDocument *previousDocument = lastViewDocument;
    // lastView still holds a name after its document was deleted; it is passed on only while that
    // document exists.
    const QString previousView = previousDocument ? lastView : QString();
    lastViewDocument = current;
    lastView = current->currentView();
    announce([&] { emit viewActivated(current, lastView, previousDocument, previousView); });
}

bool HostWindow::activateView(const QString &view, const QString &documentTitle, QString *error)
{
    HostDocument *target = documentTitle.isEmpty() ? activeDocument() : document(documentTitle);
    if (!target) {
        if (error)
            *error = documentTitle.isEmpty() ? QStringLiteral("no active document")
                                             : QStringLiteral("no open document named %1").arg(documentTitle);
        return false;
    }
    if (!target->setCurrentView(view)) {
        if (error)
            *error = QStringLiteral("%1 has no view %2").arg(target->title(), view);
        return false;
    }
    // The view is set before the tab changes, so the switch reports the document and then the new
    // view. In the other order the old view would be announced first.
    if (target != activeDocument())
        documentTabs->setCurrentWidget(target); // announces the document and its view
    else
        announceActiveView();
    return true;
}

void HostWindow::printToCommandLine(const QString &text)
{
    // Text goes in at the cursor, which a click may have moved, so it is sent to the end first. No
    // line break is added; the caller supplies it.
    commandLine->moveCursor(QTextCursor::End);
    commandLine->insertPlainText(text);
}

QString HostWindow::commandLineText() const
{
    return commandLine->toPlainText();
}

HostDocument *HostWindow::newDocument(const QString &title)
{
    // The counter moves only for empty titles: "", "Plan", "" give Untitled1, Plan, Untitled2.
    const QString name = title.isEmpty() ? QStringLiteral("Untitled%1").arg(++untitledCount) : title;
    auto *created = new HostDocument(name);
    addDocument(created);
    announce([&] { emit documentCreated(created); });
    announceActiveDocument();
    return created;
}

HostDocument *HostWindow::openDocument(const QString &path, QString *error)
{
    auto *opened = new HostDocument(QString());
    // Loaded before it gets a tab, so a failed read leaves the window as it was and emits nothing.
    if (!opened->load(resolvePath(path), error)) {
        delete opened;
        return nullptr;
    }
    addDocument(opened);
    announce([&] { emit documentOpened(opened); });
    announceActiveDocument();
    return opened;
}

bool HostWindow::saveDocument(const QString &path, QString *error)
{
    HostDocument *active = activeDocument();
    if (!active) {
        if (error)
            *error = QStringLiteral("no document to save");
        return false;
    }
    // The given path wins, then the document's own file, then its title in the documents folder,
    // so a new Untitled1 is saved there under that name.
    QString target = path.isEmpty() ? active->filePath() : resolvePath(path);
    if (target.isEmpty())
        target = resolvePath(active->title());
    // Sent before the write and outside announce(). If the write fails, no documentSaved follows.
    emit documentAboutToBeSaved(active, target);
    if (!active->save(target, error))
        return false;
    announce([&] { emit documentSaved(active); });
    return true;
}

bool HostWindow::closeDocument(QString *error)
{
    HostDocument *active = activeDocument();
    if (!active) {
        if (error)
            *error = QStringLiteral("no document to close");
        return false;
    }
    announce([&] { emit documentAboutToClose(active); });
    // Copied now because documentClosed is sent after the document is deleted.
    const QString title = active->title();
    const QString path = active->filePath();
    {
        // Removing the tab brings another one forward; unblocked, that would be announced before
        // documentClosed.
        const QSignalBlocker blocker(documentTabs);
        documentTabs->removeTab(documentTabs->indexOf(active));
    }
    // removeTab() only takes the page out, so it has to be deleted here, which also clears
    // lastActive and lastViewDocument.
    delete active;
    announce([&] { emit documentClosed(title, path); });
    announceActiveDocument();
    return true;
}

bool HostWindow::activateDocument(const QString &title, QString *error)
{
    HostDocument *found = document(title);
    if (!found) {
        if (error)
            *error = QStringLiteral("no open document named %1").arg(title);
        return false;
    }
    // The tab widget's signal does the announcing; a document that is already active gives true
    // and no signal.
    documentTabs->setCurrentWidget(found);
    return true;
}

HostDocument *HostWindow::activeDocument() const
{
    return qobject_cast<HostDocument *>(documentTabs->currentWidget());
}

// Titles need not be unique; the leftmost tab with the title is found.
HostDocument *HostWindow::document(const QString &title) const
{
    for (HostDocument *each : documents())
        if (each->title() == title)
            return each;
    return nullptr;
}

QList<HostDocument *> HostWindow::documents() const
{
    QList<HostDocument *> all;
    for (int index = 0; index < documentTabs->count(); ++index)
        if (auto *each = qobject_cast<HostDocument *>(documentTabs->widget(index)))
            all.append(each);
    return all;
}

void HostWindow::startCommand(const QString &name)
{
    commands.append(name);
    announce([&] { emit commandStarted(name); });
}

bool HostWindow::finishCommand(const QString &name, CommandOutcome outcome, QString *error)
{
    // The newest run of that name finishes first.
    const qsizetype index = commands.lastIndexOf(name);
    if (index < 0) {
        if (error)
            *error = QStringLiteral("command %1 is not running").arg(name);
        return false;
    }
    // Removed before the announcement, so listeners no longer see this run in runningCommands().
    // With A, B, A running, finishing A leaves A, B.
    commands.removeAt(index);
    announce([&] { emit commandFinished(name, outcome); });
    return true;
}

// Listeners of the first signal still read the old value through setting(), those of the second
// the new one. An equal value is reported too.
void HostWindow::changeSetting(const QString &name, const QVariant &value, bool manual)
{
    emit settingAboutToChange(name);
    settings.insert(name, value);
    announce([&] { emit settingChanged(name, value, manual); });
}

HostDialog *HostWindow::openDialog(const QString &title, bool modal, const QSize &size)
{
    auto *dialog = new HostDialog(title, size, this);
    // The returned pointer is good only until the dialog closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &HostDialog::shown, this,
            [this, title, modal](const QRect &client) { announce([&] { emit dialogOpened(title, client, modal); }); });
    connect(dialog, &HostDialog::hidden, this,
            [this, title](const QRect &client) { announce([&] { emit dialogClosed(title, client); }); });
    // A modal dialog is not yet visible when this method returns, so openDialogs() omits it until
    // its loop starts. Using the dialog as the timer's context drops the call if it is deleted
    // first.
    if (modal) {
        // exec() deletes the dialog when it returns (delete on close).
        QTimer::singleShot(0, dialog, [dialog] { dialog->exec(); });
    } else {
        dialog->show();
    }
    return dialog;
}

bool HostWindow::closeDialog(const QString &title, QString *error)
{
    const QList<HostDialog *> open = openDialogs();
    for (auto each = open.crbegin(); each != open.crend(); ++each) {
        if ((*each)->windowTitle() == title) {
            (*each)->close();
            return true;
        }
    }
    if (error)
        *error = QStringLiteral("no open dialog titled %1").arg(title);
    return false;
}

// Child dialogs include ones not shown yet and closed ones awaiting deletion; visibility leaves
// both out.
QList<HostDialog *> HostWindow::openDialogs() const
{
    QList<HostDialog *> open;
    for (HostDialog *each : findChildren<HostDialog *>(QString(), Qt::FindDirectChildrenOnly))
        if (each->isVisible())
            open.append(each);
    return open;
}

void HostWindow::closeAllDialogs()
{
    // Newest first, so that a modal dialog's loop ends before its owner's.
    const QList<HostDialog *> all = findChildren<HostDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto each = all.crbegin(); each != all.crend(); ++each)
        (*each)->close();
}

QToolBar *HostWindow::addClassicToolbar(const QString &internalName, const QString &displayName)
{
    auto *toolbar = addToolBar(displayName);
    // The object name is the key by which classicToolbar() finds it.
    toolbar->setObjectName(internalName);
    return toolbar;
}

QToolBar *HostWindow::classicToolbar(const QString &internalName) const
{
    return findChild<QToolBar *>(internalName, Qt::FindDirectChildrenOnly);
}

QList<QToolBar *> HostWindow::classicToolbars() const
{
    return findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly);
}

bool HostWindow::removeClassicToolbar(const QString &internalName)
{
    QToolBar *found = classicToolbar(internalName);
    if (!found)
        return false;
    removeToolBar(found);
    // removeToolBar() only hides the toolbar and takes it out of the layout; it would still be
    // found as a child.
    delete found;
    return true;
}

Ribbon *HostWindow::addRibbon(const QString &internalName)
{
    auto *added = new Ribbon(internalName, ribbonArea);
    // The first ribbon added becomes the visible one; later ones stay behind it.
    ribbonArea->addWidget(added);
    return added;
}

Ribbon *HostWindow::ribbon(const QString &internalName) const
{
    return ribbonArea->findChild<Ribbon *>(internalName, Qt::FindDirectChildrenOnly);
}

QList<Ribbon *> HostWindow::ribbons() const
{
    QList<Ribbon *> all;
    for (int index = 0; index < ribbonArea->count(); ++index)
        if (auto *each = qobject_cast<Ribbon *>(ribbonArea->widget(index)))
            all.append(each);
    return all;
}

// Searches everything below the window, including toolbars, ribbons and dialogs. The first match
// by name or text decides: if it is disabled the search ends with the error.
bool HostWindow::triggerAction(const QString &nameOrText, QString *error)
{
    for (QAction *action : findChildren<QAction *>()) {
        if (action->objectName() == nameOrText || action->text() == nameOrText) {
            if (!action->isEnabled())
                break;
            action->trigger();
            return true;
        }
    }
    if (error)
        *error = QStringLiteral("no enabled action %1").arg(nameOrText);
    return false;
}

} // namespace HostKit
