// The mechanical host stand-in: a Qt Widgets program with the host's object
// model, which loads one add-in module and replays a script of user actions.
//   mechalon-host --addin MODULE --class-id {GUID} [--interface-style classic|ribbon]
//                 [--first-time yes|no] [--install-path FOLDER] [--language TEXT]
//                 [--script FILE] [--documents FOLDER] [--step-delay MS]
// Beyond the common script actions: activate-addin [first-time|again] [fails],
// deactivate-addin [fails], reset-ribbon, reset-environments, reset-command-bars,
// expect-toolbar-in-environment TOOLBAR ENVIRONMENT, expect-category NAME
// yes|no, expect-ribbon-button RIBBON BUTTON yes|no.
// After deactivation the host checks that no event sink of the add-in is
// still advised (exit code 4 when one is).
#include "HostProgram.h"
#include "HostWindow.h"
#include "MechalonObjectModel.h"
#include "Ribbon.h"
#include "RibbonPanel.h"
#include "RibbonTab.h"
#include "ScriptPlayer.h"
#include "mechalon/AddIn.h"
#include "mechalon/Ids.h"

#include <QCommandLineParser>
#include <QDir>

#include <memory>

using namespace Mechalon;

namespace {

// Drives one add-in through its life: load entry, class factory, server object, activation, and
// the same way back. The script can switch the add-in off and on in between, so the active flag,
// kept by activate() and deactivate(), decides which step is allowed.
class MechalonHostProgram : public HostKit::HostProgram
{
protected:
    QString productName() const override { return QStringLiteral("Mechalon"); }

    void addOptions(QCommandLineParser &parser) override
    {
        parser.addOptions({
            {QStringLiteral("class-id"), QStringLiteral("The add-in server's registered class id."), QStringLiteral("guid")},
            {QStringLiteral("interface-style"), QStringLiteral("classic or ribbon."), QStringLiteral("style"),
             QStringLiteral("ribbon")},
            {QStringLiteral("first-time"), QStringLiteral("yes: the add-in loads for the first time."),
             QStringLiteral("yes|no"), QStringLiteral("yes")},
            {QStringLiteral("install-path"), QStringLiteral("The host's installation folder."), QStringLiteral("folder")},
            {QStringLiteral("language"), QStringLiteral("The host's user-interface language."), QStringLiteral("text"),
             QStringLiteral("en-US")},
            {QStringLiteral("refuse-unadvise"),
             QStringLiteral("For tests: unadvise fails on this event source (application, user-input, user-interface)."),
             QStringLiteral("source")},
        });
    }

    // Both two-valued options are checked before any setting is stored. The results are kept in
    // members, since the object model is built from them later in createWindow.
    bool readOptions(const QCommandLineParser &parser, QString *error) override
    {
        const QString style = parser.value(QStringLiteral("interface-style"));
        const QString firstTimeText = parser.value(QStringLiteral("first-time"));
        if (style != QLatin1String("classic") && style != QLatin1String("ribbon")) {
            *error = QStringLiteral("--interface-style is classic or ribbon");
            return false;
        }
        if (firstTimeText != QLatin1String("yes") && firstTimeText != QLatin1String("no")) {
            *error = QStringLiteral("--first-time is yes or no");
            return false;
        }
        // The check above leaves just two possible texts, so whatever is not classic is ribbon.
        settings.interfaceStyle = style == QLatin1String("classic") ? Ids::ClassicInterfaceStyle : Ids::RibbonInterfaceStyle;
        firstTime = firstTimeText == QLatin1String("yes");
        settings.language = parser.value(QStringLiteral("language"));
        refusedSource = parser.value(QStringLiteral("refuse-unadvise"));
        // The host's folder names end with a separator.
        settings.installPath = QDir(parser.isSet(QStringLiteral("install-path")) ? parser.value(QStringLiteral("install-path"))
                                                                                : QDir::currentPath())
                                   .absolutePath()
            + QLatin1Char('/');
        // The class id matters when there is a module to load; a run without an add-in may leave
        // it out.
        if (parser.isSet(QStringLiteral("addin"))) {
            try {
                // Guid::fromText reports malformed text by an exception, which is turned into an
                // option error here.
                classId = Guid::fromText(parser.value(QStringLiteral("class-id")).toStdString());
            } catch (const std::invalid_argument &) {
                *error = QStringLiteral("--class-id must be a class id {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
                return false;
            }
        }
        return true;
    }

    HostKit::HostWindow *createWindow() override
    {
        window = new HostKit::HostWindow(productName());
        // The model works on the window by reference, so the window comes first and windowClosing
        // drops the model again.
        model = std::make_unique<MechalonObjectModel>(*window, settings);
        // An unknown source name is reported as a problem, but the window is still returned and
        // the program goes on.
        if (!refusedSource.isEmpty() && !model->refuseUnadvise(refusedSource))
            reportProblem(QStringLiteral("no event source %1").arg(refusedSource));
        return window;
    }

    // Gets from the module's exports to an active add-in. Each stage runs only if the one before
    // succeeded, and a failure after the load entry has run undoes what was done before it returns
    // false.
    bool loadAddIn(HostKit::AddInLibrary &library, QString *error) override
    {
        const auto load = library.entry<MechalonModuleEntry>(MechalonModuleLoadEntry, error);
        const auto getClassObject = library.entry<MechalonGetClassObject>(MechalonGetClassObjectEntry, error);
        canUnloadNow = library.entry<MechalonCanUnloadNow>(MechalonCanUnloadNowEntry, error);
        unload = library.entry<MechalonModuleEntry>(MechalonModuleUnloadEntry, error);
        // All four entries are resolved before the first is called, so a module that lacks one is
        // refused before any of its entries has run. The last two are kept for unloadAddIn.
        if (!load || !getClassObject || !canUnloadNow || !unload)
            return false;
        // Zero means success here. When loading itself fails, the unload entry is not called.
        if (const std::int32_t loaded = load(); loaded != 0) {
            *error = QStringLiteral("the add-in's load entry failed (%1)").arg(loaded);
            return false;
        }
        ComPtr<IClassFactory> factory;
        HResult result = getClassObject(classId, IClassFactory::Iid, factory.putVoid());
        // The factory makes the server object and asks it for the add-in interface in one step; on
        // failure the server pointer is not used.
        if (succeeded(result))
            result = factory->createInstance(IApplicationAddInServer::Iid, server.putVoid());
        // The factory is an object of the module too. Letting go of it now keeps it from counting
        // as still in use when the module is asked whether it can unload.
        factory.reset();
        if (succeeded(result))
            result = activate(firstTime);
        // Catches a failure of any of the three stages, and the message shows that stage's result
        // as eight hex digits. The server is released before the unload entry runs, because its
        // release is code of the module.
        if (failed(result)) {
            *error = QStringLiteral("the add-in did not activate (0x%1)").arg(quint32(result), 8, 16, QLatin1Char('0'));
            server.reset();
            unload();
            return false;
        }
        return true;
    }

    bool unloadAddIn(HostKit::AddInLibrary &) override
    {
        // The script may have deactivated the add-in already, and a second deactivation would be a
        // call the add-in does not expect.
        if (active)
            deactivate();
        // The host gives up its own reference first. Otherwise canUnloadNow would count it, and a
        // correct add-in would look as if it held objects.
        server.reset();
        unload();
        // Objects of the module still in use keep it loaded.
        if (canUnloadNow() == S_OK)
            return true;
        reportProblem(QStringLiteral("the add-in still holds objects at unload"));
        return false;
    }

    // The two numbers after each name are the fewest and the most arguments. Actions with optional
    // arguments read them with value(), which gives an empty string for a missing one, and the
    // others use at().
    void addActions(HostKit::ScriptPlayer &player) override
    {
        using Outcome = HostKit::ScriptPlayer::Outcome;
        player.addAction(QStringLiteral("activate-addin"), 0, 2, [this](const HostKit::ScriptStep &step) {
            if (!server || active)
                return Outcome::failed(QStringLiteral("no inactive add-in"));
            // With "fails" the script expects an error: "activate-addin again fails" passes when a
            // repeat activation is refused.
            const bool shouldFail = step.arguments.value(1) == QLatin1String("fails");
            // Anything but "again" counts as a first activation, including no argument at all.
            const HResult result = activate(step.arguments.value(0) != QLatin1String("again"));
            // The step passes when result and expectation agree. A success with "fails" given
            // compares true with false, so the step fails and reports the code.
            if (succeeded(result) == !shouldFail)
                return Outcome::done();
            return Outcome::failed(QStringLiteral("activation answered 0x%1").arg(quint32(result), 8, 16, QLatin1Char('0')));
        });
        player.addAction(QStringLiteral("deactivate-addin"), 0, 1, [this](const HostKit::ScriptStep &step) {
            if (!server || !active)
                return Outcome::failed(QStringLiteral("no active add-in"));
            const bool shouldFail = step.arguments.value(0) == QLatin1String("fails");
            // Whatever the answer, the add-in counts as inactive afterwards, so activate-addin can
            // follow even a deactivation that was expected to fail.
            const HResult result = deactivate();
            if (succeeded(result) == !shouldFail)
                return Outcome::done();
            return Outcome::failed(QStringLiteral("deactivation answered 0x%1").arg(quint32(result), 8, 16, QLatin1Char('0')));
        });
        player.addAction(QStringLiteral("reset-ribbon"), 0, 0, [this](const HostKit::ScriptStep &) {
            model->resetRibbons();
            return Outcome::done();
        });
        player.addAction(QStringLiteral("reset-environments"), 0, 0, [this](const HostKit::ScriptStep &) {
            model->resetEnvironments();
            return Outcome::done();
        });
        player.addAction(QStringLiteral("reset-command-bars"), 0, 0, [this](const HostKit::ScriptStep &) {
            model->resetCommandBars();
            return Outcome::done();
        });
        player.addAction(QStringLiteral("expect-category"), 2, 2, [this](const HostKit::ScriptStep &step) {
            // Words other than "yes" mean that the category should be absent.
            const bool wanted = step.arguments.at(1) == QLatin1String("yes");
            return model->hasCategory(step.arguments.at(0)) == wanted
                ? Outcome::done()
                : Outcome::failed(wanted ? QStringLiteral("no such category") : QStringLiteral("the category is still there"));
        });
        // Looks through every panel of every tab of the named ribbon. A ribbon that does not exist
        // counts as having no button, so "no" passes for it.
        player.addAction(QStringLiteral("expect-ribbon-button"), 3, 3, [this](const HostKit::ScriptStep &step) {
            const HostKit::Ribbon *ribbon = window->ribbon(step.arguments.at(0));
            bool found = false;
            if (ribbon)
                for (const HostKit::RibbonTab *tab : ribbon->tabs())
                    for (const HostKit::RibbonPanel *panel : tab->panels())
                        found = found || panel->button(step.arguments.at(1)) != nullptr;
            const bool wanted = step.arguments.at(2) == QLatin1String("yes");
            return found == wanted ? Outcome::done()
                                   : Outcome::failed(wanted ? QStringLiteral("no such button") : QStringLiteral("the button is still there"));
        });
        player.addAction(QStringLiteral("expect-toolbar-in-environment"), 2, 2, [this](const HostKit::ScriptStep &step) {
            // On failure the message lists the toolbars the environment does show, which tells a
            // wrong name from an empty environment.
            const QStringList names = model->environmentToolbarNames(step.arguments.at(1));
            return names.contains(step.arguments.at(0))
                ? Outcome::done()
                : Outcome::failed(QStringLiteral("the environment shows %1").arg(names.join(QLatin1Char(','))));
        });
    }

    void windowClosing() override
    {
        // The server goes before the model, as the add-in was handed the model's site and may
        // still hold references into it.
        server.reset();
        model.reset();
    }

private:
    // Used for the first activation at load and for the script's repeats. Advised sinks are normal
    // after a success; after a failure they are reported, since no deactivation will follow to
    // remove them.
    HResult activate(bool first)
    {
        const HResult result = server->activate(model->site(), first ? VariantTrue : VariantFalse);
        // Set from the result, so a failed activation leaves the add-in inactive and unloadAddIn
        // skips deactivating it.
        active = succeeded(result);
        const QStringList advised = model->advisedSinks();
        if (!active && !advised.isEmpty())
            reportProblem(QStringLiteral("still advised after a failed activation: %1").arg(advised.join(QStringLiteral(", "))));
        return result;
    }

    HResult deactivate()
    {
        const HResult result = server->deactivate();
        // Cleared even if the add-in answers an error, so unloadAddIn does not call it a second
        // time. The sinks are checked in either case.
        active = false;
        const QStringList advised = model->advisedSinks();
        if (!advised.isEmpty())
            reportProblem(QStringLiteral("still advised after deactivation: %1").arg(advised.join(QStringLiteral(", "))));
        return result;
    }

    MechalonObjectModel::Settings settings;
    // Empty means that every event source accepts unadvise.
    QString refusedSource;
    Guid classId;
    // Applies to the activation at load; the script action states its own choice.
    bool firstTime = true;
    bool active = false;
    HostKit::HostWindow *window = nullptr;
    std::unique_ptr<MechalonObjectModel> model;
    // The host's one lasting reference to the add-in. It has to be reset before the module's
    // unload entry is called.
    ComPtr<IApplicationAddInServer> server;
    // This pointer and the next lead into the module's code and are filled by loadAddIn, so
    // unloadAddIn relies on a load that got that far.
    MechalonCanUnloadNow canUnloadNow = nullptr;
    MechalonModuleEntry unload = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    MechalonHostProgram program;
    return program.run(argc, argv);
}
