// The drafting host stand-in: a Qt Widgets program with the host's
// runtime-extension SDK, which loads one extension module (".dxm") and
// replays a script of user actions.
//   draftora-host --addin MODULE [--language TEXT] [--product-folder FOLDER]
//                 [--image-services yes|no] [--script FILE] [--documents FOLDER]
//                 [--step-delay MS]
// Beyond the common script actions: busy FILE MS (writes the file, then
// blocks the main thread for MS milliseconds).
// Documents, commands (a command registered by the extension runs its
// function), settings (the host's system variables) and the idle signal
// become the SDK's notifications. At the end the host quits: its editor
// reactors hear of it, the module gets its unload message, and the host
// checks that the module left no reactor, idle handler, service or command
// behind (exit code 4 when it did).
#include "HostDocument.h"
#include "HostProgram.h"
#include "HostWindow.h"
#include "ScriptPlayer.h"
#include "draftora/DrHost.h"
#include "draftora/Extension.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// The unload check looks up these two names by exact text. They must equal what the module
// registers, or leftovers of the module would go unseen.
const wchar_t ServiceName[] = L"DrfaVidorraService";
const wchar_t CommandGroup[] = L"VIDORRA_GROUP";

// Calls each reactor of a copy of the list: a reactor may go while it hears.
template <typename Reactor, typename Call> void notify(const std::vector<Reactor *> &reactors, Call call)
{
    // Removing a reactor erases from the SDK's own vector, which would break a loop running over
    // that vector. With the copy, a reactor added during the round is first called at the next
    // notification.
    const std::vector<Reactor *> copy = reactors;
    for (Reactor *each : copy)
        call(each);
}

// A setting typed as text becomes the variable type its text reads as.
DrResBuf toResBuf(const QVariant &value)
{
    // The text decides the type, whatever type the variant had: "7" becomes a short, "40000" a
    // long, "2.5" a real and "Model" a string. Tests run from the narrowest type to the widest, so
    // an extension that reads the variable has to check restype before it picks a member.
    DrResBuf buffer;
    const QString text = value.toString();
    bool isNumber = false;
    const qlonglong integer = text.toLongLong(&isNumber);
    // The limits are those of a 16-bit short: 32767 still fits, 32768 goes on to the next branch.
    if (isNumber && integer >= -32768 && integer <= 32767) {
        buffer.restype = DrRtShort;
        buffer.rint = short(integer);
    } else if (isNumber && integer >= INT32_MIN && integer <= INT32_MAX) {
        // Whole numbers up to 2147483647 land here. 2147483648 parses as an integer too but fails
        // this range, so it falls through and is stored as a real.
        buffer.restype = DrRtLong;
        buffer.rlong = std::int32_t(integer);
    } else if (const double real = text.toDouble(&isNumber); isNumber) {
        // Reached by text with a fraction or an exponent, such as "1e3", and by whole numbers too
        // large for 32 bits.
        buffer.restype = DrRtReal;
        buffer.rreal = real;
    } else {
        // Empty text also ends here, since neither number parse accepts it.
        buffer.restype = DrRtString;
        buffer.rstring = text.toStdWString();
    }
    return buffer;
}

// Joins two sides: signals of the host window come in, and calls on the SDK's process-wide objects
// go out to whatever the module registered there. The SDK side knows nothing of HostKit, so this
// class also keeps the mapping from a window's document to its SDK document.
class DraftoraHostProgram : public HostKit::HostProgram
{
protected:
    QString productName() const override { return QStringLiteral("Draftora"); }

    void addOptions(QCommandLineParser &parser) override
    {
        parser.addOptions({
            {QStringLiteral("language"), QStringLiteral("The host's user-interface language."), QStringLiteral("text"),
             QStringLiteral("en-US")},
            {QStringLiteral("product-folder"), QStringLiteral("Where the product's own files are."),
             QStringLiteral("folder")},
            {QStringLiteral("image-services"), QStringLiteral("no: the image-services library is missing."),
             QStringLiteral("yes|no"), QStringLiteral("yes")},
        });
    }

    // Checks the one option with a fixed set of values before it stores anything, so a refused
    // command line leaves the SDK's state untouched.
    bool readOptions(const QCommandLineParser &parser, QString *error) override
    {
        const QString images = parser.value(QStringLiteral("image-services"));
        if (images != QLatin1String("yes") && images != QLatin1String("no")) {
            *error = QStringLiteral("--image-services is yes or no");
            return false;
        }
        DrHost::setImageServicesAvailable(images == QLatin1String("yes"));
        DrHost::setLanguage(parser.value(QStringLiteral("language")).toStdWString());
        // Without the option the folder stays empty, and GetProductSpecificFilePath then answers
        // false for every file. The path is made absolute so that a later change of the working
        // directory does not move it.
        if (parser.isSet(QStringLiteral("product-folder")))
            DrHost::setProductFolder(QDir(parser.value(QStringLiteral("product-folder"))).absolutePath().toStdWString());
        return true;
    }

    // Hooks the SDK's callbacks and the window's signals up to each other. The printer and the
    // layout renderer use the window through this object, which is why windowClosing takes them
    // away again.
    HostKit::HostWindow *createWindow() override
    {
        window = new HostKit::HostWindow(productName());
        DrHost::setPrinter([this](const std::wstring &text) { window->printToCommandLine(QString::fromStdWString(text)); });
        DrHost::setAlert([](const std::wstring &text) { std::fprintf(stderr, "%ls\n", text.c_str()); });
        // Without an active document this returns a null image, which captureActiveLayout turns
        // into a null bitmap for the extension.
        DrHost::setLayoutRenderer([this](const QSize &size) {
            HostKit::HostDocument *active = window->activeDocument();
            return active ? active->thumbnail(size) : QImage();
        });
        connectDocuments();
        connectEditor();
        QObject::connect(window, &HostKit::HostWindow::idle, [] { DrHost::runIdleHandlers(); });
        return window;
    }

    // Resolves both exports before it calls either, then compares the version stamp, and sends the
    // init message last. A module built for another SDK version is thus turned down before its
    // entry point runs.
    bool loadAddIn(HostKit::AddInLibrary &library, QString *error) override
    {
        const auto version = library.entry<DxmGetApiVersion>(DxmGetApiVersionName, error);
        // Kept in a member because unloadAddIn sends its message through the same function.
        entryPoint = library.entry<DxmEntryPoint>(DxmEntryPointName, error);
        if (!version || !entryPoint)
            return false;
        // The stamps must be equal; a newer or older one is refused alike. The message shows the
        // module's stamp as eight hex digits, padded with zeros, in the form 00180001.
        if (version() != DrRxApiVersion) {
            *error = QStringLiteral("the module was built for another SDK (%1)").arg(version(), 8, 16, QLatin1Char('0'));
            return false;
        }
        // The address of applicationId is the module's identity, not the number in it. The linker
        // object compares such pointers, so the init and unload messages have to pass the same
        // address.
        if (const int answer = entryPoint(DrRxInitAppMsg, &applicationId); answer != DrRxRetOk) {
            *error = QStringLiteral("the module did not initialise (%1)").arg(answer);
            return false;
        }
        return true;
    }

    // The quit notice goes out while the module's reactors are still registered, then the module
    // gets the message on which it should withdraw everything. What counts afterwards is the
    // content of the SDK's lists, not the entry point's answer.
    bool unloadAddIn(HostKit::AddInLibrary &) override
    {
        notify(DrHost::editor().reactors(), [](DrEditorReactor *reactor) { reactor->quitWillStart(); });
        entryPoint(DrRxUnloadAppMsg, &applicationId);
        // Collects every kind of leftover before reporting, so one run names them all, for example
        // "editor reactor, idle handler".
        QStringList left;
        if (!drDocManagerPtr()->reactors().empty())
            left << QStringLiteral("document-manager reactor");
        if (!DrHost::editor().reactors().empty())
            left << QStringLiteral("editor reactor");
        if (DrHost::idleHandlerCount() != 0)
            left << QStringLiteral("idle handler");
        if (drrxServiceRegistered(ServiceName))
            left << QStringLiteral("service");
        if (drEdCommandStackPtr()->hasGroup(CommandGroup))
            left << QStringLiteral("commands");
        if (left.isEmpty())
            return true;
        // Returning false after the report marks the unload as failed to the caller.
        reportProblem(QStringLiteral("left behind at unload: %1").arg(left.join(QStringLiteral(", "))));
        return false;
    }

    void addActions(HostKit::ScriptPlayer &player) override
    {
        using Outcome = HostKit::ScriptPlayer::Outcome;
        // The host is busy: its main thread works without turning the event
        // loop, so no idle call comes until it ends. The file (in the
        // documents folder) tells a test that the host is busy now.
        player.addAction(QStringLiteral("busy"), 2, 2, [this](const HostKit::ScriptStep &step) {
            QFile marker(window->resolvePath(step.arguments.at(0)));
            if (!marker.open(QIODevice::WriteOnly))
                return Outcome::failed(QStringLiteral("cannot write %1").arg(marker.fileName()));
            marker.close();
            // Sleeping comes after the file is closed, so whoever waits for the file finds it
            // while the thread is already on its way into the block. Text that is no number
            // converts to 0 and gives no pause.
            QThread::msleep(step.arguments.at(1).toULong());
            return Outcome::done();
        });
    }

    // Empties the two callbacks that reach the window. From then on drutPrintf drops its text and
    // captureActiveLayout answers null. The alert callback captures nothing, so it can stay.
    // Clearing the map destroys the remaining SDK documents.
    void windowClosing() override
    {
        DrHost::setPrinter(nullptr);
        DrHost::setLayoutRenderer(nullptr);
        documents.clear();
    }

private:
    // Null for a null document or one that created() has not seen; the signal handlers test for it
    // before they notify.
    DrApDocument *drDocument(HostKit::HostDocument *document) const
    {
        const auto found = documents.find(document);
        return found == documents.end() ? nullptr : found->second.get();
    }

    // Shared by new and opened documents, which differ in the file name they pass. Activation is a
    // separate signal, so curDocument() does not yet point to the new document when reactors hear
    // of its creation.
    void created(HostKit::HostDocument *document, const QString &fileName)
    {
        auto &slot = documents[document];
        slot = std::make_unique<DrApDocument>(document->title().toStdWString(), fileName.toStdWString());
        // Added before the notice, so a reactor that asks the manager for the document of a
        // database already finds this one.
        drDocManagerPtr()->add(slot.get());
        DrApDocument *made = slot.get();
        notify(drDocManagerPtr()->reactors(), [made](DrApDocManagerReactor *reactor) { reactor->documentCreated(made); });
    }

    // Each handler brings the SDK's view up to date in the order a reactor expects to see it:
    // creation, activation and saving change the state first and notify after, closing notifies
    // first and removes after.
    void connectDocuments()
    {
        using HostKit::HostDocument;
        using HostKit::HostWindow;
        // A new drawing's file name is its title until it is saved.
        QObject::connect(window, &HostWindow::documentCreated,
                         [this](HostDocument *document) { created(document, document->title()); });
        QObject::connect(window, &HostWindow::documentOpened,
                         [this](HostDocument *document) { created(document, document->filePath()); });
        QObject::connect(window, &HostWindow::documentActivated, [this](HostDocument *current, HostDocument *) {
            DrApDocument *document = drDocument(current);
            // The current document is set even when it is null, which happens when no drawing is
            // active. Reactors are told about an actual document and hear nothing in the null
            // case.
            drDocManagerPtr()->setCurrent(document);
            if (document)
                notify(drDocManagerPtr()->reactors(),
                       [document](DrApDocManagerReactor *reactor) { reactor->documentActivated(document); });
        });
        QObject::connect(window, &HostWindow::documentSaved, [this](HostDocument *saved) {
            DrApDocument *document = drDocument(saved);
            if (!document)
                return;
            const std::wstring path = saved->filePath().toStdWString();
            // Renamed before the notice, so that within saveComplete fileName() already agrees
            // with the path handed over. After a first save this replaces the title that stood in
            // for a file name.
            document->setFileName(path);
            notify(DrHost::editor().reactors(), [&](DrEditorReactor *reactor) {
                reactor->saveComplete(document->database(), path.c_str());
            });
        });
        QObject::connect(window, &HostWindow::documentAboutToClose, [this](HostDocument *closing) {
            DrApDocument *document = drDocument(closing);
            if (!document)
                return;
            // Reactors still get a live document that the manager knows. Then the manager forgets
            // its raw pointer, and last the map entry goes, which destroys the object. Erasing
            // earlier would leave the manager or a reactor with a dangling pointer.
            notify(drDocManagerPtr()->reactors(),
                   [document](DrApDocManagerReactor *reactor) { reactor->documentToBeDestroyed(document); });
            drDocManagerPtr()->remove(document);
            documents.erase(closing);
        });
    }

    // Turns the window's command and setting signals into editor notifications. The wide strings
    // are locals of each handler, so the pointers the reactors receive are valid during the call;
    // a reactor that needs the text later must copy it.
    void connectEditor()
    {
        using HostKit::HostWindow;
        QObject::connect(window, &HostWindow::commandStarted, [](const QString &name) {
            const std::wstring command = name.toStdWString();
            notify(DrHost::editor().reactors(), [&](DrEditorReactor *reactor) { reactor->commandWillStart(command.c_str()); });
            // Looked up after the reactors have heard of the start. A name without a registered
            // function is a command of the host itself: reactors hear of it and nothing runs here.
            if (DrRxFunctionPtr function = drEdCommandStackPtr()->lookup(command))
                function();
        });
        QObject::connect(window, &HostWindow::commandFinished, [](const QString &name, HostWindow::CommandOutcome outcome) {
            const std::wstring command = name.toStdWString();
            notify(DrHost::editor().reactors(), [&](DrEditorReactor *reactor) {
                // Exactly one of the three endings is raised for each reactor. Any outcome other
                // than Ended or Cancelled counts as failed.
                if (outcome == HostWindow::CommandOutcome::Ended)
                    reactor->commandEnded(command.c_str());
                else if (outcome == HostWindow::CommandOutcome::Cancelled)
                    reactor->commandCancelled(command.c_str());
                else
                    reactor->commandFailed(command.c_str());
            });
        });
        // The SDK's copy of the variable is written when settingChanged arrives, so dredGetVar
        // still gives the old value during this notice.
        QObject::connect(window, &HostWindow::settingAboutToChange, [](const QString &name) {
            const std::wstring variable = name.toStdWString();
            notify(DrHost::editor().reactors(), [&](DrEditorReactor *reactor) { reactor->sysVarWillChange(variable.c_str()); });
        });
        QObject::connect(window, &HostWindow::settingChanged, [](const QString &name, const QVariant &value, bool manual) {
            const std::wstring variable = name.toStdWString();
            // Stored before the notice, so that a reactor that calls dredGetVar from sysVarChanged
            // reads the new value.
            DrHost::setVariable(variable, toResBuf(value));
            // The flag brackets the notification. dredManualInputProvided answers for this change
            // while the reactors run and goes back to false right after, so a typed change does
            // not colour what follows.
            DrHost::setManualInput(manual);
            notify(DrHost::editor().reactors(), [&](DrEditorReactor *reactor) { reactor->sysVarChanged(variable.c_str(), true); });
            DrHost::setManualInput(false);
        });
    }

    HostKit::HostWindow *window = nullptr;
    DxmEntryPoint entryPoint = nullptr;
    int applicationId = 0;
    // Owns the SDK documents, while the document manager holds plain pointers to them. An entry
    // should therefore leave the manager before it is erased here.
    std::map<HostKit::HostDocument *, std::unique_ptr<DrApDocument>> documents;
};

} // namespace

int main(int argc, char **argv)
{
    DraftoraHostProgram program;
    return program.run(argc, argv);
}
