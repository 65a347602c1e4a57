/*
 * Runs a python3 child process that opens the requested X windows and reports their ids. The
 * constructor turns each description into one argument, then blocks until the script prints its
 * single line of ids or ends. Afterwards the script only waits on its standard input, which the
 * destructor closes to end it; the server removes the windows along with the client's connection.
 */
#include "ForeignWindows.h"

namespace {

// Arguments: one "title|x|y|width|height|rgb|minimised" per window. Prints
// the window ids once the server has them mapped, then lives until its
// standard input closes.
const char *const clientScript = R"PY(
import ctypes, os, sys
x = ctypes.CDLL("libX11.so.6")
vp, ul, c = ctypes.c_void_p, ctypes.c_ulong, ctypes
x.XOpenDisplay.restype = vp
x.XOpenDisplay.argtypes = [c.c_char_p]
x.XDefaultRootWindow.restype = ul
x.XDefaultRootWindow.argtypes = [vp]
x.XCreateSimpleWindow.restype = ul
x.XCreateSimpleWindow.argtypes = [vp, ul, c.c_int, c.c_int, c.c_uint, c.c_uint, c.c_uint, ul, ul]
x.XInternAtom.restype = ul
x.XInternAtom.argtypes = [vp, c.c_char_p, c.c_int]
x.XChangeProperty.argtypes = [vp, ul, ul, ul, c.c_int, c.c_int, vp, c.c_int]
x.XStoreName.argtypes = [vp, ul, c.c_char_p]
x.XMapRaised.argtypes = [vp, ul]
x.XSync.argtypes = [vp, c.c_int]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
root = x.XDefaultRootWindow(d)
def atom(name):
    return x.XInternAtom(d, name.encode(), 0)
def longs(*values):
    return (c.c_long * len(values))(*values)
ids = []
for item in sys.argv[1:]:
    title, left, top, width, height, rgb, minimised = item.split("|")
    w = x.XCreateSimpleWindow(d, root, int(left), int(top), int(width), int(height), 0, 0, int(rgb))
    x.XStoreName(d, w, title.encode())
    x.XChangeProperty(d, w, atom("_NET_WM_PID"), 6, 32, 0, longs(os.getpid()), 1)
    if minimised == "1":
        x.XChangeProperty(d, w, atom("_NET_WM_STATE"), 4, 32, 0, longs(atom("_NET_WM_STATE_HIDDEN")), 1)
    x.XMapRaised(d, w)
    ids.append(w)
x.XSync(d, 0)
print(" ".join(str(w) for w in ids), flush=True)
sys.stdin.read()
)PY";

} // namespace

ForeignWindows::ForeignWindows(const QList<Description> &windows)
{
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(clientScript)};
    for (const Description &window : windows) {
        // The script splits this at "|" into exactly seven fields, so a title must not contain
        // that character, nor a marker such as %2 that a later arg() would replace. The mask drops
        // the alpha byte: dark cyan becomes 0x008080, passed as 32896.
        arguments << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                         .arg(window.title)
                         .arg(window.rect.x())
                         .arg(window.rect.y())
                         .arg(window.rect.width())
                         .arg(window.rect.height())
                         .arg(window.colour.rgb() & 0xffffff)
                         .arg(window.minimised ? 1 : 0);
    }
    process.start(QStringLiteral("python3"), arguments);
    if (!process.waitForStarted(10000)) {
        failure = QStringLiteral("python3 did not start");
        return;
    }
    // Waits for a whole line, as a partial read could cut an id short; a script that exits early
    // ends the loop too.
    while (!process.canReadLine() && process.state() == QProcess::Running)
        process.waitForReadyRead(10000);
    const QStringList words = QString::fromLatin1(process.readLine()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        ids.append(word.toUInt());
    // A partial list counts as failure and is cleared, which makes ok() return false.
    if (ids.size() != windows.size()) {
        ids.clear();
        failure = QString::fromLocal8Bit(process.readAllStandardError());
    }
}

ForeignWindows::~ForeignWindows()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        // Only reached when the script has not ended by itself; the second wait lets QProcess
        // collect the killed child.
        process.kill();
        process.waitForFinished(5000);
    }
}
