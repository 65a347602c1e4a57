#pragma once

namespace HostKit {

class HostWindow;
class ScriptPlayer;

// The script actions every stand-in host understands (see the README of
// standins/hosts): documents, commands, settings, dialogs, buttons, waits.
void addStandardActions(ScriptPlayer &player, HostWindow &window);

} // namespace HostKit
