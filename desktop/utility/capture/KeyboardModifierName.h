#pragma once

#include <QString>
#include <Qt>

// "SHIFT", "CTRL" or "ALT" for exactly that one modifier; an empty text for
// anything else, combinations included. Labels of the hot-key widgets.
QString keyboardModifierName(Qt::KeyboardModifiers modifier);
