#pragma once

// The numbers of the mechanical host's automation interface: dispatch ids of
// its members and events, the ids of its interfaces, and its constants.

#include "mechalon/Automation.h"

namespace Mechalon::Ids {

// Interfaces of the host.
inline constexpr Guid AddInSite = Guid::fromText("{5E3CE75A-E149-47A0-9192-D31B2F749CEF}");
inline constexpr Guid ButtonDefinitionEvents = Guid::fromText("{F526C952-26A0-4EE7-8EF2-E25389AEC150}");
inline constexpr Guid ApplicationEvents = Guid::fromText("{7A3C0101-5E1D-4C2B-9A10-4D6563680001}");
inline constexpr Guid UserInputEvents = Guid::fromText("{7A3C0102-5E1D-4C2B-9A10-4D6563680001}");
inline constexpr Guid UserInterfaceEvents = Guid::fromText("{7A3C0103-5E1D-4C2B-9A10-4D6563680001}");

// Every collection's number of items.
inline constexpr DispId Count = 7299999;

// Site object.
inline constexpr DispId SiteApplication = 7303258;

// Application.
inline constexpr DispId ApplicationInstallPath = 7300703;
inline constexpr DispId ApplicationLanguage = 7300832;
inline constexpr DispId ApplicationCommandManager = 7300559;
inline constexpr DispId ApplicationUserInterfaceManager = 7300650;
inline constexpr DispId ApplicationEventsObject = 7300419;
inline constexpr DispId ApplicationPictureService = 7300347;
// Picture service: saves a picture of the active document (path, width, height).
inline constexpr DispId PictureServiceSaveActiveDocument = 7301143;

// Document.
inline constexpr DispId DocumentFullPath = 7301034;
inline constexpr DispId DocumentName = 7300901;

// Command manager and its parts.
inline constexpr DispId CommandManagerCategories = 7304003;
inline constexpr DispId CommandManagerControlDefinitions = 7304133;
inline constexpr DispId CommandManagerUserInputEvents = 7303931;
inline constexpr DispId CategoriesAdd = 7304919;
inline constexpr DispId CategoryDelete = 7304844;
inline constexpr DispId ControlDefinitionsAddButton = 7305107;
inline constexpr DispId ButtonDefinitionDelete = 7305035;
// The button definition's event: the button was executed (context).
inline constexpr DispId ButtonDefinitionOnExecute = 7305061;

// User-interface manager and its parts.
inline constexpr DispId UserInterfaceStyle = 7305819;
inline constexpr DispId UserInterfaceCommandBars = 7305413;
inline constexpr DispId UserInterfaceEnvironments = 7305558;
inline constexpr DispId UserInterfaceRibbons = 7305709;
inline constexpr DispId UserInterfaceEventsObject = 7305628;
inline constexpr DispId CommandBarsAdd = 7304410;
inline constexpr DispId CommandBarControls = 7304503;
inline constexpr DispId CommandBarInternalName = 7304632;
inline constexpr DispId CommandBarControlsAdd = 7304734;
inline constexpr DispId EnvironmentInternalName = 7304252;
inline constexpr DispId EnvironmentPanelBar = 7304303;
inline constexpr DispId PanelBarCommandBarList = 7305201;
inline constexpr DispId CommandBarListAdd = 7305316;
inline constexpr DispId RibbonTabs = 7306208;
inline constexpr DispId RibbonTabPanels = 7306359;
inline constexpr DispId RibbonTabFlag = 7306447;
inline constexpr DispId RibbonPanelsAdd = 7306507;
inline constexpr DispId RibbonPanelCommandControls = 7306635;
inline constexpr DispId CommandControlsAdd = 7306705;
inline constexpr DispId CommandControlDelete = 7306830;

// Interface styles; every style but the classic one is a ribbon.
inline constexpr std::int32_t ClassicInterfaceStyle = 6120;
inline constexpr std::int32_t RibbonInterfaceStyle = 6121;

// The timing argument of document events.
inline constexpr std::int32_t EventBefore = 4097;
inline constexpr std::int32_t EventAfter = 8193;

// Application events, in the order of the host's event interface: new,
// opened, saved, closed and activated document, then the others.
inline constexpr DispId ApplicationEventIds[22] = {
    7301221, 7301354, 7301413, 7301530, 7301632, 7301755, 7301836, 7301874, 7301912, 7301949, 7302048,
    7302310, 7302717, 7302834, 7302124, 7302239, 7302435, 7302549, 7302646, 7303158, 7302930, 7303026,
};
inline constexpr DispId OnNewDocument = ApplicationEventIds[0];
inline constexpr DispId OnOpenDocument = ApplicationEventIds[1];
inline constexpr DispId OnSaveDocument = ApplicationEventIds[2];
inline constexpr DispId OnCloseDocument = ApplicationEventIds[3];
inline constexpr DispId OnActivateDocument = ApplicationEventIds[4];

// User-input events in the order of the host's event interface; the third
// is a command's start, the fourth its end (the command's internal name first).
inline constexpr DispId UserInputEventIds[12] = {
    7303422, 7303347, 7303539, 7303615, 7303709, 7303728, 7303747, 7303766, 7303785, 7303804, 7303823, 7303843,
};
inline constexpr DispId OnStartCommand = UserInputEventIds[2];
inline constexpr DispId OnStopCommand = UserInputEventIds[3];

// User-interface events: the host rebuilt its environments, its command
// bars or its ribbons (each passes the rebuilt collection).
inline constexpr DispId OnResetEnvironments = 7305946;
inline constexpr DispId OnResetCommandBars = 7306008;
inline constexpr DispId OnResetRibbon = 7306118;

} // namespace Mechalon::Ids
