// The building host stand-in: a Qt Widgets program with the host's add-in
// interface, which loads the add-in its manifest names and replays a script
// of user actions.
//   bildara-host --addin MANIFEST [--journal FILE] [--language NAME]
//                [--product-type N] [--install-path FOLDER]
//                [--script FILE] [--documents FOLDER] [--step-delay MS]
// The manifest (text, KEY=VALUE lines, '#' comments):
//   Assembly=FILE            the shared object, relative to the manifest
//   Application=CLASS        the external application class
//   Command=CLASS            the external command class
// The host writes its journal (commands and settings) to --journal (default
// "journal.txt" in the documents folder). An application that fails to
// start is reported on standard error and stays without effect; the host
// runs on, as a real one does.
// Beyond the common script actions: journal-line TEXT (appends a line as it
// stands), journal-text TEXT (appends text without a line end),
// expect-addin started|failed, expect-button NAME yes|no.
#include "BildaraModel.h"
#include "HostProgram.h"
#include "HostWindow.h"
#include "JournalWriter.h"
#include "ScriptPlayer.h"
#include "bildara/AddIn.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTextStream>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

// Hooks that build on each other through the fields below. readOptions fills settings and
// resolveAddIn the two class names; createWindow turns the settings into journal and model, and
// loadAddIn needs the class names and the model. A new hook must keep that order of dependence,
// since loadAddIn passes *model on without a null test.
class BildaraHostProgram : public HostKit::HostProgram
{
protected:
    QString productName() const override { return QStringLiteral("Bildara"); }

    void addOptions(QCommandLineParser &parser) override
    {
        // Product type and language carry defaults here, so value() yields "3" and "English_USA"
        // when they are absent. The other two have none, because their fallbacks are worked out in
        // readOptions, which asks isSet() first.
        parser.addOptions({
            {QStringLiteral("journal"), QStringLiteral("The journal file the host writes."), QStringLiteral("file")},
            {QStringLiteral("language"), QStringLiteral("The host's language name."), QStringLiteral("name"),
             QStringLiteral("English_USA")},
            {QStringLiteral("product-type"), QStringLiteral("The host's product type (0-4)."), QStringLiteral("n"),
             QStringLiteral("3")},
            {QStringLiteral("install-path"), QStringLiteral("The folder of the host's executable."), QStringLiteral("folder")},
        });
    }

    // Only text that is not a number is refused. A number outside 0-4, such as 7, passes, and the
    // model then names the product "Unknown".
    bool readOptions(const QCommandLineParser &parser, QString *error) override
    {
        bool ok = false;
        settings.productType = parser.value(QStringLiteral("product-type")).toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--product-type is a number");
            return false;
        }
        settings.language = parser.value(QStringLiteral("language"));
        const QString install = parser.isSet(QStringLiteral("install-path")) ? parser.value(QStringLiteral("install-path"))
                                                                            : QCoreApplication::applicationDirPath();
        settings.executablePath = QDir(install).absoluteFilePath(QStringLiteral("bildara"));
        const QString documents = parser.isSet(QStringLiteral("documents")) ? parser.value(QStringLiteral("documents"))
                                                                           : QDir::currentPath();
        // A relative --journal is resolved against the current folder, not against --documents:
        // "--journal out.txt --documents /d" writes out.txt where the host was started, while
        // leaving --journal out gives /d/journal.txt.
        settings.journalPath = parser.isSet(QStringLiteral("journal"))
            ? QFileInfo(parser.value(QStringLiteral("journal"))).absoluteFilePath()
            : QDir(documents).absoluteFilePath(QStringLiteral("journal.txt"));
        return true;
    }

    // Besides the library's path, this leaves the two class names in the fields for loadAddIn.
    // Unknown keys are skipped, and when a key is repeated the last value counts.
    bool resolveAddIn(const QString &argument, QString *libraryPath, QString *error) override
    {
        QFile file(argument);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = QStringLiteral("cannot read the manifest %1").arg(argument);
            return false;
        }
        QString assembly;
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // The first '=' splits the line, so a value may itself contain one: "Command=a=b"
            // gives "a=b". Without any '=' the index is -1, and left() and mid() both return the
            // whole line; the test on equals below catches that case as well as an empty key.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            if (equals <= 0 || value.isEmpty()) {
                *error = QStringLiteral("%1: not KEY=VALUE: %2").arg(argument, line);
                return false;
            }
            if (key == QLatin1String("Assembly"))
                assembly = value;
            else if (key == QLatin1String("Application"))
                applicationClass = value.toStdString();
            else if (key == QLatin1String("Command"))
                commandClass = value.toStdString();
        }
        if (assembly.isEmpty() || applicationClass.empty() || commandClass.empty()) {
            *error = QStringLiteral("%1: the manifest needs Assembly, Application and Command").arg(argument);
            return false;
        }
        *libraryPath = QFileInfo(argument).absoluteDir().absoluteFilePath(assembly);
        return true;
    }

    // The window comes first because the connections and the model refer to it, and the journal
    // comes before any signal that writes to it. The window is the connections' context object, so
    // they end with it.
    HostKit::HostWindow *createWindow() override
    {
        window = new HostKit::HostWindow(productName());
        journal = std::make_unique<JournalWriter>(settings.journalPath);
        QObject::connect(window, &HostKit::HostWindow::commandStarted, window,
                         [this](const QString &name) { journal->commandStarted(name); });
        QObject::connect(window, &HostKit::HostWindow::commandFinished, window,
                         [this](const QString &name, HostKit::HostWindow::CommandOutcome outcome) {
                             // Every outcome other than Ended and Cancelled is journalled as
                             // "failed".
                             journal->commandFinished(name, outcome == HostKit::HostWindow::CommandOutcome::Ended ? QStringLiteral("ended")
                                                          : outcome == HostKit::HostWindow::CommandOutcome::Cancelled
                                                          ? QStringLiteral("cancelled")
                                                          : QStringLiteral("failed"));
                         });
        QObject::connect(window, &HostKit::HostWindow::settingChanged, window,
                         [this](const QString &name, const QVariant &value, bool) { journal->settingChanged(name, value.toString()); });
        // The model hands this callback to each ribbon panel it creates, so a click on an add-in's
        // button comes back to runCommand.
        model = std::make_unique<BildaraModel>(*window, settings,
                                               [this](const Bildara::PushButtonData &data) { runCommand(data); });
        return window;
    }

    // Returns false only when an entry point or a class is missing. An application whose OnStartup
    // fails still counts as loaded, so that the host runs on and a script can check it with
    // "expect-addin failed".
    bool loadAddIn(HostKit::AddInLibrary &library, QString *error) override
    {
        createApplication = library.entry<BildaraCreateApplicationEntry>(Bildara::CreateApplicationEntry, error);
        createCommand = library.entry<BildaraCreateCommandEntry>(Bildara::CreateCommandEntry, error);
        createAvailability = library.entry<BildaraCreateAvailabilityEntry>(Bildara::CreateAvailabilityEntry, error);
        // All three are required here, even if no button names an availability class. Buttons can
        // only come from OnStartup further down, so runCommand can call createAvailability without
        // testing it.
        if (!createApplication || !createCommand || !createAvailability)
            return false;
        application.reset(createApplication(applicationClass.c_str()));
        // The command object is made only to prove that the class name is known and is destroyed
        // at once; each click makes its own.
        if (!application || !std::unique_ptr<Bildara::ExternalCommand>(createCommand(commandClass.c_str()))) {
            *error = QStringLiteral("the add-in has no class %1 or %2")
                         .arg(QString::fromStdString(applicationClass), QString::fromStdString(commandClass));
            // With no application left, unloadAddIn skips OnShutdown for an add-in that was never
            // started.
            application.reset();
            return false;
        }
        started = application->OnStartup(*model) == Bildara::Result::Succeeded;
        // The application object is kept after a failed start, but started stays false, so
        // OnShutdown is not called for it later.
        if (!started) {
            std::fprintf(stderr, "the add-in application %s failed to start\n", applicationClass.c_str());
            if (model->subscriptions() != 0)
                reportProblem(QStringLiteral("the add-in failed to start but left subscriptions behind"));
        }
        return true;
    }

    // Problems are reported but never make the unloading fail. The application object has to go
    // here, while the library that holds its destructor is still at hand.
    bool unloadAddIn(HostKit::AddInLibrary &) override
    {
        if (application && started && application->OnShutdown(*model) != Bildara::Result::Succeeded)
            reportProblem(QStringLiteral("the add-in failed to shut down"));
        application.reset();
        // Counted after the application's destructor has run, so subscriptions it drops there are
        // not held against it. The model is tested because windowClosing may already have released
        // it.
        if (model && model->subscriptions() != 0)
            reportProblem(QStringLiteral("the add-in left subscriptions behind"));
        return true;
    }

    // The two numbers after each name are the fewest and the most arguments the action takes,
    // which is why the handlers index step.arguments without checking its length.
    void addActions(HostKit::ScriptPlayer &player) override
    {
        using Outcome = HostKit::ScriptPlayer::Outcome;
        player.addAction(QStringLiteral("journal-line"), 1, 1, [this](const HostKit::ScriptStep &step) {
            journal->writeRaw(step.arguments.at(0).toUtf8() + '\n');
            return Outcome::done();
        });
        player.addAction(QStringLiteral("journal-text"), 1, 1, [this](const HostKit::ScriptStep &step) {
            journal->writeRaw(step.arguments.at(0).toUtf8());
            return Outcome::done();
        });
        player.addAction(QStringLiteral("expect-addin"), 1, 1, [this](const HostKit::ScriptStep &step) {
            // Any word other than "started" stands for a failed start.
            const bool wanted = step.arguments.at(0) == QLatin1String("started");
            return started == wanted ? Outcome::done() : Outcome::failed(QStringLiteral("the add-in is not %1").arg(step.arguments.at(0)));
        });
        player.addAction(QStringLiteral("expect-button"), 2, 2, [this](const HostKit::ScriptStep &step) {
            const bool found = window->findChild<QToolButton *>(step.arguments.at(0)) != nullptr;
            const bool wanted = step.arguments.at(1) == QLatin1String("yes");
            return found == wanted ? Outcome::done()
                                   : Outcome::failed(wanted ? QStringLiteral("no such button") : QStringLiteral("the button is there"));
        });
        // The button's icon holds a picture of each given size that is not
        // blank, for example "expect-button-icon LaunchVidorraButton 16 32".
        player.addAction(QStringLiteral("expect-button-icon"), 2, 8, [this](const HostKit::ScriptStep &step) {
            // The search goes by object name through all descendants of the window, whichever tab
            // or panel holds the button.
            const QToolButton *button = window->findChild<QToolButton *>(step.arguments.at(0));
            if (!button)
                return Outcome::failed(QStringLiteral("no such button"));
            const QList<QSize> sizes = button->icon().availableSizes();
            for (const QString &argument : step.arguments.mid(1)) {
                const QSize size(argument.toInt(), argument.toInt());
                // The size must be among the icon's own pictures, because QIcon::pixmap() scales a
                // larger one down: an icon with only a 32x32 picture would otherwise pass for 16.
                // A missing size leaves a null image, whose 0x0 size fails the next test.
                const QImage image = sizes.contains(size) ? button->icon().pixmap(size).toImage() : QImage();
                if (image.size() != size)
                    return Outcome::failed(QStringLiteral("the icon has no %1x%1 picture").arg(argument));
                // Only the centre pixel is sampled, (8, 8) in a 16x16 picture, so a picture that
                // is fully transparent there counts as blank whatever surrounds it.
                if (image.pixelColor(size.width() / 2, size.height() / 2).alpha() == 0)
                    return Outcome::failed(QStringLiteral("the %1x%1 picture is blank").arg(argument));
            }
            return Outcome::done();
        });
    }

    // The application goes before the model, since it was given a reference to the model at
    // startup and may still use it in its destructor. Both go together, so a non-null application
    // implies a live model, on which unloadAddIn relies when it calls OnShutdown.
    void windowClosing() override
    {
        application.reset();
        model.reset();
    }

private:
    // A click on an add-in's button: the availability class decides, then
    // the command class runs; failures go to the command line.
    void runCommand(const Bildara::PushButtonData &data)
    {
        if (!createCommand)
            return;
        // A button without an availability class can always be clicked. With one, the class is
        // asked afresh at each click, and a class the add-in cannot create counts as not
        // available.
        if (!data.availabilityClassName.empty()) {
            std::unique_ptr<Bildara::ExternalCommandAvailability> availability(
                createAvailability(data.availabilityClassName.c_str()));
            if (!availability || !availability->IsCommandAvailable(*model)) {
                window->printToCommandLine(QStringLiteral("%1 is not available").arg(QString::fromStdString(data.text)));
                return;
            }
        }
        // A new command object serves each click and is destroyed when this method returns, so
        // nothing kept in its members reaches the next click.
        std::unique_ptr<Bildara::ExternalCommand> command(createCommand(data.className.c_str()));
        if (!command) {
            window->printToCommandLine(QStringLiteral("no command class %1").arg(QString::fromStdString(data.className)));
            return;
        }
        Bildara::ExternalCommandData commandData;
        // Borrowed: the model stays owned by this program.
        commandData.application = model.get();
        std::string message;
        // The message is the command's own text for the user; it is shown for any result but
        // Succeeded and otherwise dropped.
        if (command->Execute(commandData, message) != Bildara::Result::Succeeded)
            window->printToCommandLine(QStringLiteral("%1 failed: %2").arg(QString::fromStdString(data.text), QString::fromStdString(message)));
    }

    // The model receives a copy in createWindow, so later changes here do not reach it.
    BildaraModel::Settings settings;
    std::string applicationClass;
    std::string commandClass;
    HostKit::HostWindow *window = nullptr;
    std::unique_ptr<JournalWriter> journal;
    std::unique_ptr<BildaraModel> model;
    // These three point into the add-in's library. They are null until loadAddIn and may be called
    // only while the library stays loaded.
    BildaraCreateApplicationEntry createApplication = nullptr;
    BildaraCreateCommandEntry createCommand = nullptr;
    BildaraCreateAvailabilityEntry createAvailability = nullptr;
    // Declared after the model so that, should both still exist at the end, the application is
    // destroyed first.
    std::unique_ptr<Bildara::ExternalApplication> application;
    // True only once OnStartup has succeeded; it is not cleared on unloading.
    bool started = false;
};

} // namespace

int main(int argc, char **argv)
{
    BildaraHostProgram program;
    return program.run(argc, argv);
}
