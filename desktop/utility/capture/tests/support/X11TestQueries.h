#pragma once

#include <QList>
#include <QRect>
#include <QRegion>
#include <QString>

// Asks the X server directly what the toolkit's windows look like, after the
// toolkit's pending requests have been handled.
namespace X11TestQueries {

// The root's children, topmost first.
QList<quint32> stackingTopFirst();
bool isMapped(quint32 window);
// The window's rectangle on the screen; null when it cannot be read.
QRect geometry(quint32 window);
// The window's bounding or input shape in window coordinates.
QRegion shape(quint32 window, bool input);
// Lets the toolkit handle what is pending and waits for the server.
void settle(int ms = 50);
// Saves the screen as "<VIDORRA_SCREENSHOT_PREFIX><name>.png" when that
// variable is set.
void saveScreenshot(const QString &name);

} // namespace X11TestQueries
