/*
 * Gives waypoints a fixed vocabulary and turns it into text. A caller picks an enumerator, and the
 * toString overload for that enum's type looks up the matching table; the result is a String, as a
 * waypoint's category or an attribute's name has to be. hasImageValue works from the text instead,
 * so it can be asked about a name that is already a String. There is nothing to set up first and
 * no order of calls to keep.
 */
#pragma once

#include "tessaline/Export.h"
#include "tessaline/String.h"

namespace Tessaline {

// The shared vocabulary of waypoints: categories, dialog and document
// actions and attribute names. Each enumerator indexes its table, whose text
// is the enumerator's name. Read-only; any thread.
class TESSALINE_API Metadata {
public:
    // The numbers start at 0 without gaps because each is a table position: Products is 2, so its
    // text is the third entry. Controller compares a waypoint's category with that text to pick
    // the one it keeps for later connections.
    enum WaypointCategory : int {
        Dialogs = 0,
        Files = 1,
        Products = 2,
        Settings = 3,
        Tools = 4,
        View = 5,
    };

    // Unscoped like its neighbours, so all enumerators share the class scope and a name used in
    // one enum cannot be used in another.
    enum DialogActionType : int {
        Modal = 0,
        ModelessOpen = 1,
        ModelessItemChange = 2,
        ModelessClose = 3,
    };

    enum DocumentActionType : int {
        New = 0,
        Activate = 1,
        Open = 2,
        Save = 3,
        Revert = 4,
        Close = 5,
    };

    // Inserting a name in the middle shifts all later values, so its text must go into the table
    // at the same position. A name added after ViewportRectangle would be 82 and move nothing.
    enum AttributeName : int {
        Camera = 0,
        CameraAspectRatio = 1,
        CameraCenter = 2,
        CameraClipBottomTop = 3,
        CameraClipLeftRight = 4,
        CameraClipNearFar = 5,
        CameraEye = 6,
        CameraFOVY = 7,
        CameraName = 8,
        CameraIsOrthographic = 9,
        CameraUp = 10,
        CommandCategory = 11,
        CommandInvokedByScript = 12,
        CommandName = 13,
        CommandParameters = 14,
        DialogAction = 15,
        DialogImage = 16,
        DialogItem = 17,
        DialogItemName = 18,
        DialogItemPreviousValue = 19,
        DialogItemRectangle = 20,
        DialogItemValue = 21,
        DialogRectangle = 22,
        DialogTitle = 23,
        DocumentAction = 24,
        DocumentBounds = 25,
        DocumentChangeRegion = 26,
        DocumentHasUnsavedChanges = 27,
        DocumentName = 28,
        DocumentPath = 29,
        DocumentSettings = 30,
        DocumentThumbnail = 31,
        DocumentURL = 32,
        Plugin = 33,
        PluginBuild = 34,
        PluginEnabled = 35,
        PluginName = 36,
        PluginPath = 37,
        PluginSettings = 38,
        PluginURL = 39,
        PluginVersion = 40,
        ProductBuild = 41,
        ProductLanguage = 42,
        ProductLicense = 43,
        ProductLine = 44,
        ProductMaster = 45,
        ProductName = 46,
        ProductRelease = 47,
        ProductSettings = 48,
        ProductURL = 49,
        ProductVersion = 50,
        ScriptName = 51,
        ScriptParameters = 52,
        ScriptPath = 53,
        ScriptSettings = 54,
        SettingPreviousValue = 55,
        SystemGraphics = 56,
        SystemLanguage = 57,
        SystemMemory = 58,
        SystemOS = 59,
        SystemVariables = 60,
        ToolCategory = 61,
        ToolIcon = 62,
        ToolID = 63,
        ToolInvokedByScript = 64,
        ToolName = 65,
        ToolParameters = 66,
        ToolSettings = 67,
        TooltipID = 68,
        TooltipImage = 69,
        TooltipName = 70,
        TooltipText = 71,
        NivoConfigFilePath = 72,
        User = 73,
        UserEmail = 74,
        UserID = 75,
        UserName = 76,
        UserURL = 77,
        Viewport = 78,
        ViewportBounds = 79,
        ViewportName = 80,
        ViewportRectangle = 81,
    };

    // Each count is the highest enumerator plus one (View = 5 gives 6) and must grow with its
    // enum. Too many table entries for the count do not compile; too few leave null pointers at
    // the end.
    static constexpr int kWaypointCategoryCount = 6;
    static constexpr int kDialogActionCount = 4;
    static constexpr int kDocumentActionCount = 6;
    static constexpr int kAttributeNameCount = 82;

    static const wchar_t *const _waypointCategories[kWaypointCategoryCount];
    static const wchar_t *const _dialogActions[kDialogActionCount];
    static const wchar_t *const _documentActions[kDocumentActionCount];
    static const wchar_t *const _attributeNames[kAttributeNameCount];

    // The table text; empty for a value outside the table.
    static String toString(WaypointCategory category);
    // An int does not convert to an enum by itself, so a stored number needs a cast to choose its
    // table.
    static String toString(DialogActionType action);
    static String toString(DocumentActionType action);
    static String toString(AttributeName name);

    // True for the four attribute names whose value is a picture:
    // DialogImage, DocumentThumbnail, ToolIcon and TooltipImage.
    static bool hasImageValue(const String &name);
};

} // namespace Tessaline
