/*
 * Checks the public Facade: the waypoints its factory functions build, and what its calls return
 * when there is no connection. A waypoint is turned into one line of text by describe, which walks
 * the attribute tree and then destroys the waypoint, so a single string comparison covers names,
 * order and nesting. The later tests use the Facade uninitialised or after a failed initialize,
 * where waypoints can still be made but not sent.
 */
#include "support/TestTools.h"
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Facade.h"
#include "tessaline/Waypoint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

using namespace Tessaline;
using Factory = Facade::Waypoints;

namespace {

// "Name=value" texts of the attributes, subattributes in brackets, so that a
// whole waypoint compares as one line.
std::string describe(const AttributeList *list);

// Only strings and booleans show their value. Other types show their type number in angle
// brackets, so a rectangle or a double is checked for its type and not for its contents. An empty
// value adds nothing, not even the equals sign.
std::string valueText(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::None: return "";
    case Variant::Type::String: return "=" + TessalineTest::utf8(value.toString());
    case Variant::Type::Bool: return value.toBool() ? "=true" : "=false";
    default: return "=<" + std::to_string(int(value.type())) + ">";
    }
}

std::string describe(const AttributeList *list)
{
    std::string text;
    // A null list gives an empty text, as does a list without items.
    for (int i = 0; list && i < list->count(); ++i) {
        const Attribute *a = list->at(i);
        if (!text.empty())
            text += "; ";
        text += TessalineTest::utf8(a->name()) + valueText(a->value());
        // Subattributes are described by the same function, so nesting of any depth becomes nested
        // brackets, as in "Units=mm [SettingPreviousValue=in]".
        if (a->hasSubattributes())
            text += " [" + describe(a->subattributes()) + "]";
    }
    return text;
}

std::string describe(Waypoint *w)
{
    const std::string text = TessalineTest::utf8(w->category()) + ": " + describe(w->attributes());
    // Frees the waypoint after its text was taken, so a waypoint may be described only once and
    // must not be used afterwards.
    Waypoint::destroy(w);
    return text;
}

} // namespace

// Fixes the category, names and order of attributes for each factory in the table. Values of type
// None are left out, and so is a rectangle whose last two numbers are both 0: (5, 5, 0, 0)
// disappears, while (0, 0, 0, 10) stays. Texts differ by function: documentOpened keeps an empty
// path as "DocumentPath=", but registerProduct drops an empty last argument.
TEST(Facade, FactoriesBuildTheSharedVocabulary)
{
    const Variant none;
    const Variant picture(L"img"); // stands for any given value
    struct Case { Waypoint *made; const char *expected; };
    // The waypoints are made while the table is being filled and are freed one by one in the loop
    // below. The camera rows pass a cameraChanged waypoint on to a second function, which returns
    // it completed. With an empty name, cameraChanged adds no Camera attribute, and the second
    // function then creates it.
    const Case cases[] = {
        {Factory::commandEntered(L"LINE"), "Tools: CommandName=LINE"},
        {Factory::newDocument(L"a.dwg", L"", none), "Files: DocumentAction=New; DocumentName=a.dwg"},
        {Factory::currentDocument(L"a", L"/d/a", picture),
         "Files: DocumentAction=Activate; DocumentName=a; DocumentPath=/d/a; DocumentThumbnail=img"},
        {Factory::documentOpened(L"a", L"", none), "Files: DocumentAction=Open; DocumentName=a; DocumentPath="},
        {Factory::documentSaved(L"a", L"/p", none), "Files: DocumentAction=Save; DocumentName=a; DocumentPath=/p"},
        {Factory::documentReverted(L"a", L"/p", none), "Files: DocumentAction=Revert; DocumentName=a; DocumentPath=/p"},
        {Factory::documentClosed(L"a", L"/p", none), "Files: DocumentAction=Close; DocumentName=a; DocumentPath=/p"},
        {Factory::modalDialogOpened(L"Print", Rectangle(5, 5, 0, 0), none), "Dialogs: DialogAction=Modal; DialogTitle=Print"},
        {Factory::modelessDialogOpened(L"P", Rectangle(0, 0, 0, 10), picture),
         "Dialogs: DialogAction=ModelessOpen; DialogTitle=P; DialogRectangle=<12>; DialogImage=img"},
        {Factory::modelessDialogClosed(L"P", Rectangle(), none), "Dialogs: DialogAction=ModelessClose; DialogTitle=P"},
        {Factory::modelessDialogItemChanged(L"P", L"Width", Variant(3), none, Rectangle(), Rectangle(1, 1, 2, 2), none),
         "Dialogs: DialogAction=ModelessItemChange; DialogTitle=P; DialogItem [DialogItemName=Width; "
         "DialogItemValue=<1>; DialogItemRectangle=<12>]"},
        {Factory::productSettingChanged(L"Units", Variant(L"mm"), Variant(L"in")),
         "Settings: ProductSettings [Units=mm [SettingPreviousValue=in]]"},
        {Factory::registerProduct(L"Host", L"1.0", L"42", L""), "Products: ProductName=Host; ProductVersion=1.0; ProductBuild=42"},
        {Factory::registerProductFromNivoConfigFile(L"/etc/n.xml"), "Products: NivoConfigFilePath=/etc/n.xml"},
        {Factory::registerPlugin(L"Gear", L"2", L"7", L"https://x", false),
         "Products: Plugin [PluginName=Gear; PluginVersion=2; PluginBuild=7; PluginURL=https://x; PluginEnabled=false]"},
        {Factory::pluginSettingChanged(L"Gear", L"Teeth", Variant(L"12"), none),
         "Settings: Plugin [PluginName=Gear; PluginSettings [Teeth=12]]"},
        {Factory::toolStarted(L"Trim", none), "Tools: ToolName=Trim"},
        {Factory::toolUsed(L"Trim", Variant(L"t1")), "Tools: ToolName=Trim; ToolID=t1"},
        {Factory::cameraChanged(L""), "View: "},
        {Factory::cameraChanged(L"Top"), "View: Camera [CameraName=Top]"},
        {Factory::viewport2DChanged(Rectangle(0, 0, 4, 3), RectangleF(), RectangleF(), L""),
         "View: Viewport [ViewportRectangle=<12>; ViewportBounds=<13>; DocumentBounds=<13>]"},
        {Factory::cameraLookAt(Factory::cameraChanged(L""), Vector3D(), Vector3D(), Vector3D(0, 0, 1)),
         "View: Camera [CameraEye=<15>; CameraCenter=<15>; CameraUp=<15>]"},
        {Factory::cameraOrtho(Factory::cameraChanged(L"Front"), -1, 1, -1, 1, 0.1, 10),
         "View: Camera [CameraName=Front; CameraIsOrthographic=true; CameraClipLeftRight=<14>; "
         "CameraClipBottomTop=<14>; CameraClipNearFar=<14>]"},
        {Factory::cameraPerspective(Factory::cameraChanged(L"P"), 45, 1.5, 1, 100),
         "View: Camera [CameraName=P; CameraFOVY=<7>; CameraAspectRatio=<7>; CameraClipNearFar=<14>]"},
        {Factory::cameraViewport(Factory::cameraChanged(L""), Rectangle(1, 2, 3, 4)),
         "View: Camera [Viewport [ViewportRectangle=<12>]]"},
        {Factory::productLanguage(Factory::registerProduct(L"H", L"1", L"2", L"u"), L"de"),
         "Products: ProductName=H; ProductVersion=1; ProductBuild=2; ProductURL=u; ProductLanguage=de"},
    };
    for (const Case &item : cases)
        EXPECT_EQ(describe(item.made), item.expected);
}

// Functions that complete a waypoint change the one they are given. Parameters gather under a
// single CommandParameters or ToolParameters attribute, while plugins and dialog items are
// appended as separate attributes, even when the name is already there.
TEST(Facade, CompletingFunctionsGatherAndAppend)
{
    Waypoint *command = Factory::commandEntered(L"MOVE");
    Factory::commandParameterEntered(command, L"Distance", Variant(L"5"));
    Factory::commandParameterEntered(command, L"Angle", Variant(L"90"));
    Factory::commandFromPlugin(command, L"A");
    Factory::commandFromPlugin(command, L"B");
    EXPECT_EQ(describe(command), "Tools: CommandName=MOVE; CommandParameters [Distance=5; Angle=90]; "
                                 "Plugin [PluginName=A]; Plugin [PluginName=B]");

    Waypoint *tool = Factory::toolStarted(L"Fillet", Variant());
    Factory::toolParameter(tool, L"Radius", Variant(L"2"));
    Factory::toolFromPlugin(tool, L"A");
    // Finishing a tool adds no attribute, so the text ends with the plugin.
    Factory::toolFinished(tool);
    EXPECT_EQ(describe(tool), "Tools: ToolName=Fillet; ToolParameters [Radius=2]; Plugin [PluginName=A]");

    Waypoint *dialog = Factory::modalDialogOpened(L"Options", Rectangle(), Variant());
    Factory::modalDialogItemChanged(dialog, L"Snap", Variant(true), Variant(false), Rectangle());
    Factory::modalDialogItemChanged(dialog, L"Grid", Variant(), Variant(), Rectangle());
    // The rectangle is added on closing and therefore comes after the items. One nonzero size,
    // here 10 and 0, is enough for it to be written.
    Factory::modalDialogClosed(dialog, Rectangle(0, 0, 10, 0), Variant());
    EXPECT_EQ(describe(dialog), "Dialogs: DialogAction=Modal; DialogTitle=Options; "
                                "DialogItem [DialogItemName=Snap; DialogItemValue=true; DialogItemPreviousValue=false]; "
                                "DialogItem [DialogItemName=Grid]; DialogRectangle=<12>");

    // A null waypoint passes through these functions as null, so calls can be chained without a
    // check after each one.
    EXPECT_EQ(Factory::commandCompleted(nullptr), nullptr);
    EXPECT_EQ(Factory::modalDialogClosed(nullptr, Rectangle(1, 1, 1, 1), Variant()), nullptr);
    EXPECT_EQ(Factory::commandParameterEntered(nullptr, L"a", Variant(1)), nullptr);
    EXPECT_EQ(Factory::cameraLookAt(nullptr, Vector3D(), Vector3D(), Vector3D()), nullptr);
}

// Without a controller, the clock reads 0, so both the time and the duration of a waypoint are 0.
// Actions answer NotInitialized and the state questions answer false. The state belongs to the
// whole process, so the test relies on no earlier test having left the Facade initialised.
TEST(Facade, WithoutInitializeWaypointsAreMadeButNotSent)
{
    EXPECT_FALSE(Facade::isInitialized());
    Waypoint *w = Facade::createWaypoint(L"Tools");
    EXPECT_EQ(w->time(), 0u);
    Factory::commandCompleted(w);
    EXPECT_EQ(w->duration(), 0u);
    // Takes ownership even when nothing can be sent (ASan checks the leak).
    EXPECT_EQ(Facade::waypointReached(w), NotInitialized);
    // The missing initialisation is reported before the argument is looked at, for null waypoints
    // and null observers alike.
    EXPECT_EQ(Facade::waypointReached(nullptr), NotInitialized);
    EXPECT_EQ(Facade::startCapture(), NotInitialized);
    EXPECT_EQ(Facade::showUtility(), NotInitialized);
    EXPECT_EQ(Facade::addObserver(nullptr), NotInitialized);
    EXPECT_FALSE(Facade::isCapturing());
    EXPECT_FALSE(Facade::canStartCapture());
    EXPECT_EQ(Facade::currentTime(), 0u);
    EXPECT_EQ(Facade::elapsedTimeSince(5), 0u);
    EXPECT_EQ(Facade::cleanup(), NotInitialized);
}

// An initialize that finds nobody to connect to leaves the Facade uninitialised, with nothing to
// clean up: both cleanup calls answer NotInitialized.
TEST(Facade, AFailedInitializeCanBeCleanedUpOnce)
{
    TessalineTest::TempDir dir;
    // Only the runtime folder is created, with the owner-only mode such a folder must have. The
    // two configuration folders stay missing.
    mkdir(dir.path("run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.path("run").c_str(), 1);
    // Both configuration variables point into the temporary folder, so that settings of the user
    // or the machine running the test cannot supply a start command.
    setenv("XDG_CONFIG_HOME", dir.path("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", dir.path("machine").c_str(), 1);

    // No recorder and no start command.
    EXPECT_EQ(Facade::initialize(), ConnectionFailed);
    EXPECT_FALSE(Facade::isInitialized());
    EXPECT_EQ(Facade::startCapture(), NotInitialized);
    EXPECT_EQ(Facade::cleanup(), NotInitialized);
    EXPECT_EQ(Facade::cleanup(), NotInitialized);
}
