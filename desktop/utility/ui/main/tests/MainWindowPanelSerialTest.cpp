// The real recorder's panel on a desktop with a window manager, driven as a
// user drives it: 300 pixels wide and exactly as high as the strips it shows
// in every layout, its "Don't show this again" question 300 x 200, and back
// where it was after the user has drawn a region on the screen.
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The client area of a window on the screen, as xwininfo reports it; null
// when the window is not known or not viewable.
QRect windowRect(const RunShRecorder &recorder, const QString &window)
{
    QByteArray info;
    if (!recorder.runOnDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, &info))
        return QRect();
    const QString text = QString::fromUtf8(info);
    if (!text.contains(QStringLiteral("IsViewable")))
        return QRect();
    const auto value = [&](const char *name) {
        const QRegularExpression pattern(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return pattern.match(text).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// The id of the visible window with exactly this title; empty when none.
QString visibleWindow(const RunShRecorder &recorder, const QString &title)
{
    QByteArray found;
    if (!recorder.runOnDisplay(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("^%1$").arg(QRegularExpression::escape(title))},
                               &found))
        return QString();
    return QString::fromUtf8(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

bool xdotool(const RunShRecorder &recorder, const QStringList &arguments)
{
    return recorder.runOnDisplay(QStringLiteral("xdotool"), arguments);
}

// Clicks at a point of the window's client area.
bool clickAt(const RunShRecorder &recorder, const QString &window, int x, int y)
{
    return xdotool(recorder, {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                              QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// Waits until the window's client area has this size; the last one seen is
// left in `seen`.
bool waitForSize(const RunShRecorder &recorder, const QString &window, const QSize &size, QRect &seen)
{
    return TestSupport::waitUntil([&] {
        seen = windowRect(recorder, window);
        return seen.size() == size;
    }, 30000);
}

std::string describe(const QRect &rect)
{
    return QStringLiteral("%1 x %2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y())
        .toStdString();
}

} // namespace

TEST(MainWindowPanelSerialTest, ThePanelKeepsItsSizeInEveryLayoutAndItsPlaceAfterARegionIsDrawn)
{
    for (const char *tool : {"xdotool", "xwininfo", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
    {
        Preferences preferences;
        preferences.setShowSignInLaterDialog(true);
        preferences.setShowScreenshotDialog(false);
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.remove(QStringLiteral("1.0/MainWindow/position"));
    }
    RunShRecorder recorder(QStringLiteral(VIDORRA_PROGRAM), QStringLiteral(VIDORRA_SOURCE_DIR));
    recorder.useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = visibleWindow(recorder, QStringLiteral("Vidorra"))).isEmpty(); },
                                       90000))
        << "the panel is shown";

    // Not signed in: the guide's sign-in page alone, its 50-pixel buttons over
    // the 22-pixel message, and nothing under it (the panel was 300 x 200).
    QRect seen;
    EXPECT_TRUE(waitForSize(recorder, window, QSize(300, 72), seen)) << describe(seen);

    // "Later" (right of the 205-pixel "Sign In") asks first; the question
    // keeps its fixed size over the size its text would give it.
    ASSERT_TRUE(clickAt(recorder, window, 240, 25));
    QString question;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !(question = visibleWindow(recorder, QStringLiteral("Cancel Sign In"))).isEmpty(); }, 30000));
    EXPECT_TRUE(waitForSize(recorder, question, QSize(300, 200), seen)) << describe(seen);
    ASSERT_TRUE(xdotool(recorder, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), question}));
    ASSERT_TRUE(xdotool(recorder, {QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleWindow(recorder, QStringLiteral("Cancel Sign In")).isEmpty(); },
                                       30000));

    // The recording strip: the 50-pixel row of buttons over the 20-pixel
    // status bar, whatever the status line says.
    EXPECT_TRUE(waitForSize(recorder, window, QSize(300, 70), seen)) << describe(seen);

    // "More" (the right end of the status bar) opens its panel under the
    // strip: the panel grows downwards only.
    ASSERT_TRUE(clickAt(recorder, window, 270, 60));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        seen = windowRect(recorder, window);
        return seen.width() == 300 && seen.height() > 70;
    }, 30000)) << describe(seen);
    const QRect opened = seen;

    // The user moves the panel, then draws a region on the screen (the
    // screenshot key; Escape ends the drawing): the panel hides for it and
    // comes back where the user put it, at its size.
    ASSERT_TRUE(xdotool(recorder, {QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("431"),
                                   QStringLiteral("257")}));
    QRect moved;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        moved = windowRect(recorder, window);
        return moved.isValid() && moved.topLeft() != opened.topLeft();
    }, 30000)) << describe(moved);
    // The window manager settles the frame before the hot key comes.
    QRect settled;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QRect now = windowRect(recorder, window);
        const bool same = now == settled;
        settled = now;
        return same;
    }, 30000));
    ASSERT_TRUE(xdotool(recorder, {QStringLiteral("key"), QStringLiteral("ctrl+F11")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windowRect(recorder, window).isValid(); }, 30000))
        << "the panel hides while the region is drawn";
    // The selector covers the screen and has the keyboard.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QByteArray active;
        return recorder.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, &active)
            && windowRect(recorder, QString::fromUtf8(active).trimmed()).width() > 1000;
    }, 30000)) << "the region selector is shown";
    ASSERT_TRUE(xdotool(recorder, {QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return (seen = windowRect(recorder, window)) == settled; }, 30000))
        << describe(seen) << " after the drawing, " << describe(settled) << " before";

    EXPECT_TRUE(recorder.stop());
}
