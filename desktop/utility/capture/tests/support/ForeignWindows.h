#pragma once

#include <QColor>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

// Top-level windows owned by another process (a small Xlib client run by
// python3), because the recorder never lists its own windows as targets.
// Each window carries its title, that process's id in _NET_WM_PID and a flat
// background colour; a minimised one is marked hidden as a window manager
// would mark it. The windows go when the object is destroyed.
class ForeignWindows
{
public:
    struct Description
    {
        QString title;
        QRect rect;
        QColor colour = Qt::darkCyan;
        bool minimised = false;
    };

    // Creates the windows (the last one ends up on top) and waits until the
    // server has mapped them; ok() tells whether that worked.
    explicit ForeignWindows(const QList<Description> &windows);
    ~ForeignWindows();

    bool ok() const { return !ids.isEmpty(); }
    quint32 pid() const { return quint32(process.processId()); }
    quint32 window(int index) const { return ids.value(index); }
    QString error() const { return failure; }

private:
    QProcess process;
    QList<quint32> ids;
    QString failure;
};
