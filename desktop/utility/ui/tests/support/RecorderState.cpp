#include "RecorderState.h"

#include "LocalHttp.h"
#include "RunShRecorder.h"
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace RecorderState {

QString current(quint16 port)
{
    const QByteArray reply = LocalHttp::curl({QStringLiteral("http://127.0.0.1:%1/record/state?appid=test").arg(port)});
    if (!reply.startsWith("200 "))
        return QString();
    return QJsonDocument::fromJson(reply.mid(4)).object().value(QStringLiteral("recordingState")).toString();
}

bool waitFor(quint16 port, const QString &state, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return current(port) == state; }, timeoutMs);
}

namespace {

// A user at the recorder's display who saves the preview of a kept
// recording: "Save and Upload" in the preview, then in the save dialog a
// title, the first sharing choice and Upload. Every step looks at the
// display first and is taken again when it had no effect, so that a click or
// a key press lost on a loaded machine costs time, not the test.
class PreviewSaver
{
public:
    PreviewSaver(const RunShRecorder &recorder, const QString &title) : recorder(recorder), title(title) {}

    // One look at the display and the next step, if one is due.
    void step()
    {
        const QString preview = visibleWindows(QStringLiteral("^Vidorra Recording Preview$")).value(0);
        if (preview.isEmpty())
            return;
        const QString details = saveDialogOf(preview);
        if (details.isEmpty()) {
            // The save dialog opens modal over the preview: a click while it
            // is on its way is refused by the preview, so only a click that
            // opened nothing for a while is repeated.
            if (!clicked.isValid() || clicked.hasExpired(15000))
                clickSave(preview);
            return;
        }
        if (details != filled) {
            fill(details);
            return;
        }
        // Still open long after it was filled in: something was lost. Escape
        // takes the dialog back to the preview, whose Save opens a fresh one.
        if (filledAt.hasExpired(20000) && focus(details)) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            filled.clear();
            clicked.invalidate();
        }
    }

private:
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr, int timeoutMs = 15000) const
    {
        return recorder.runOnDisplay(QStringLiteral("xdotool"), arguments, output, timeoutMs);
    }

    // The mapped top-level windows whose title matches, as decimal ids.
    QStringList visibleWindows(const QString &title) const
    {
        QByteArray windows;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title},
                     &windows))
            return {};
        return QString::fromUtf8(windows).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The save dialog is titled as the main window is; it is the one that
    // stands over the preview (WM_TRANSIENT_FOR).
    QString saveDialogOf(const QString &preview) const
    {
        static const QRegularExpression transientFor(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
        for (const QString &window : visibleWindows(QStringLiteral("^Vidorra$"))) {
            QByteArray property;
            if (!recorder.runOnDisplay(QStringLiteral("xprop"),
                                       {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR")}, &property))
                continue;
            const QRegularExpressionMatch match = transientFor.match(QString::fromUtf8(property));
            bool ok = false;
            if (match.hasMatch() && match.captured(1).toULongLong(&ok, 16) == preview.toULongLong() && ok)
                return window;
        }
        return QString();
    }

    // Brings the window to the front with the keyboard focus, with or
    // without a window manager; true once the display says it has the focus.
    bool focus(const QString &window) const
    {
        const auto focused = [&] {
            QByteArray output;
            return xdotool({QStringLiteral("getwindowfocus")}, &output)
                && QString::fromUtf8(output).trimmed() == window;
        };
        if (focused())
            return true;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}, nullptr, 10000);
        if (focused())
            return true;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, nullptr, 10000);
        return focused();
    }

    void clickSave(const QString &preview)
    {
        QByteArray geometry;
        if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), preview}, &geometry))
            return;
        int width = 0, height = 0;
        for (const QByteArray &line : geometry.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        // Not laid out yet.
        if (width < 200 || height < 100 || !focus(preview))
            return;
        // "Save and Upload" is the rightmost button of the bottom row.
        if (xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), preview, QString::number(width - 60),
                     QString::number(height - 25), QStringLiteral("click"), QStringLiteral("1")}))
            clicked.start();
    }

    // The dialog opens with the focus in the title. Upload needs a title and
    // a sharing choice other than "Anyone" (which asks a question first):
    // Home in the sharing box chooses the first one, whatever the dialog
    // offered from the last save. Return presses Upload, the default button.
    void fill(const QString &details)
    {
        if (!focus(details))
            return;
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), title}))
            return;
        if (!xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Tab"),
                      QStringLiteral("Home"), QStringLiteral("Return")}))
            return;
        filled = details;
        filledAt.start();
    }

    const RunShRecorder &recorder;
    const QString title;
    QElapsedTimer clicked;
    QString filled;
    QElapsedTimer filledAt;
};

} // namespace

bool waitForEnd(const RunShRecorder &recorder, quint16 port, int timeoutMs)
{
    return waitForEnd(recorder, port, QLatin1String(SavedTitle), timeoutMs);
}

bool waitForEnd(const RunShRecorder &recorder, quint16 port, const QString &title, int timeoutMs)
{
    PreviewSaver saver(recorder, title);
    return TestSupport::waitUntil([&] {
        if (current(port) == QLatin1String("ready"))
            return true;
        saver.step();
        return false;
    }, timeoutMs);
}

QString queuedTitle(const QString &sessionFolder, int timeoutMs)
{
    const QString name = QDir(sessionFolder).dirName();
    QString title;
    TestSupport::waitUntil([&] {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        const int count = settings.beginReadArray(QStringLiteral("1.0/Packages/List"));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            if (QDir(settings.value(QStringLiteral("directoryPath")).toString()).dirName() == name)
                title = settings.value(QStringLiteral("title")).toString();
        }
        return !title.isEmpty();
    }, timeoutMs);
    return title;
}

QString logPath()
{
    return QDir(Preferences::defaultLocalDataPath()).absoluteFilePath(QStringLiteral("VidorraUtility.log"));
}

LogOnFailure::~LogOnFailure()
{
    if (!::testing::Test::HasFailure())
        return;
    const QString log = logPath();
    const QList<QByteArray> lines = TestSupport::readFile(log).split('\n');
    std::fprintf(stderr, "--- the end of %s\n%s\n", qPrintable(log),
                 lines.mid(std::max<qsizetype>(0, lines.size() - 60)).join('\n').constData());
}

bool waitWhileProcessing(const std::function<bool()> &done, int stallMs)
{
    const QString log = logPath();
    const QByteArray progressLine = QByteArrayLiteral("Video processing progress:");
    qsizetype progressSeen = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (!done()) {
        const qsizetype progress = TestSupport::readFile(log).count(progressLine);
        if (progress != progressSeen) {
            progressSeen = progress;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > stallMs) {
            return false;
        }
        QTest::qWait(250);
    }
    return true;
}

} // namespace RecorderState
