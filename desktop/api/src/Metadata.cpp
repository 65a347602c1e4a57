/*
 * Turns metadata enumerators into their text names by using an enumerator's value as the index
 * into a constant table, with one table for each enum. The toString overloads share one
 * bounds-checked lookup, so a value outside its table reads as empty text. hasImageValue works
 * from the name instead and tells whether it is one of the attributes whose value is a picture;
 * StreamWriter asks it before choosing how to write a value.
 */
#include "tessaline/Metadata.h"

#include <initializer_list>

namespace Tessaline {

const wchar_t *const Metadata::_waypointCategories[] = {
    L"Dialogs",
    L"Files",
    L"Products",
    L"Settings",
    L"Tools",
    L"View",
};

const wchar_t *const Metadata::_dialogActions[] = {
    L"Modal",
    L"ModelessOpen",
    L"ModelessItemChange",
    L"ModelessClose",
};

const wchar_t *const Metadata::_documentActions[] = {
    L"New",
    L"Activate",
    L"Open",
    L"Save",
    L"Revert",
    L"Close",
};

// The position of an entry is what ties it to its AttributeName value. The list is not fully
// alphabetical (CameraName stands before CameraIsOrthographic), so sorting it, or inserting a name
// without the matching enumerator, would silently rename attributes.
const wchar_t *const Metadata::_attributeNames[] = {
    L"Camera",
    L"CameraAspectRatio",
    L"CameraCenter",
    L"CameraClipBottomTop",
    L"CameraClipLeftRight",
    L"CameraClipNearFar",
    L"CameraEye",
    L"CameraFOVY",
    L"CameraName",
    L"CameraIsOrthographic",
    L"CameraUp",
    L"CommandCategory",
    L"CommandInvokedByScript",
    L"CommandName",
    L"CommandParameters",
    L"DialogAction",
    L"DialogImage",
    L"DialogItem",
    L"DialogItemName",
    L"DialogItemPreviousValue",
    L"DialogItemRectangle",
    L"DialogItemValue",
    L"DialogRectangle",
    L"DialogTitle",
    L"DocumentAction",
    L"DocumentBounds",
    L"DocumentChangeRegion",
    L"DocumentHasUnsavedChanges",
    L"DocumentName",
    L"DocumentPath",
    L"DocumentSettings",
    L"DocumentThumbnail",
    L"DocumentURL",
    L"Plugin",
    L"PluginBuild",
    L"PluginEnabled",
    L"PluginName",
    L"PluginPath",
    L"PluginSettings",
    L"PluginURL",
    L"PluginVersion",
    L"ProductBuild",
    L"ProductLanguage",
    L"ProductLicense",
    L"ProductLine",
    L"ProductMaster",
    L"ProductName",
    L"ProductRelease",
    L"ProductSettings",
    L"ProductURL",
    L"ProductVersion",
    L"ScriptName",
    L"ScriptParameters",
    L"ScriptPath",
    L"ScriptSettings",
    L"SettingPreviousValue",
    L"SystemGraphics",
    L"SystemLanguage",
    L"SystemMemory",
    L"SystemOS",
    L"SystemVariables",
    L"ToolCategory",
    L"ToolIcon",
    L"ToolID",
    L"ToolInvokedByScript",
    L"ToolName",
    L"ToolParameters",
    L"ToolSettings",
    L"TooltipID",
    L"TooltipImage",
    L"TooltipName",
    L"TooltipText",
    L"NivoConfigFilePath",
    L"User",
    L"UserEmail",
    L"UserID",
    L"UserName",
    L"UserURL",
    L"Viewport",
    L"ViewportBounds",
    L"ViewportName",
    L"ViewportRectangle",
};

namespace {

// Count is deduced from the array, so the bound follows the table when entries are added. With the
// four dialog actions, index 3 gives "ModelessClose" and index 4 gives empty text.
template <int Count>
String fromTable(const wchar_t *const (&table)[Count], int index)
{
    if (index < 0 || index >= Count)
        return String();
    return String(table[index]);
}

} // namespace

String Metadata::toString(WaypointCategory category) { return fromTable(_waypointCategories, category); }
String Metadata::toString(DialogActionType action) { return fromTable(_dialogActions, action); }
String Metadata::toString(DocumentActionType action) { return fromTable(_documentActions, action); }
String Metadata::toString(AttributeName name) { return fromTable(_attributeNames, name); }

bool Metadata::hasImageValue(const String &name)
{
    // These enumerators index the table without a bounds check, so each must have an entry there.
    // The comparison covers the whole text and is case-sensitive: "ToolIcon" matches, "toolicon"
    // does not.
    for (AttributeName image : {DialogImage, DocumentThumbnail, ToolIcon, TooltipImage})
        if (name.cmp(String(_attributeNames[image])))
            return true;
    return false;
}

} // namespace Tessaline
