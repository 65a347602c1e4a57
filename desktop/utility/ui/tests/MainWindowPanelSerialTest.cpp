// The real recorder's panel on a desktop with a window manager: 300 pixels
// wide and only as high as the strip it shows, with no empty area below.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QRegularExpression>
#include <QSize>

#include <gtest/gtest.h>

namespace {

// Width and height of a window as xwininfo reports them; invalid when not known.
QSize windowSize(const RunShRecorder &recorder, const QString &window)
{
    QByteArray info;
    if (!recorder.runOnDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, &info))
        return QSize();
    static const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
    static const QRegularExpression height(QStringLiteral("Height: (\\d+)"));
    const QString text = QString::fromUtf8(info);
    const auto w = width.match(text);
    const auto h = height.match(text);
    return w.hasMatch() && h.hasMatch() ? QSize(w.captured(1).toInt(), h.captured(1).toInt()) : QSize();
}

} // namespace

TEST(MainWindowPanelSerialTest, ThePanelIsThreeHundredPixelsWideAndAsHighAsItsStrip)
{
    RunShRecorder recorder(QStringLiteral(VIDORRA_PROGRAM), QStringLiteral(VIDORRA_SOURCE_DIR));
    recorder.useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QByteArray found;
        if (!recorder.runOnDisplay(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Vidorra$")},
                                   &found))
            return false;
        window = QString::fromUtf8(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !window.isEmpty();
    }, 60000)) << "the panel is shown";

    // The guide's sign-in page (or, with a stored login, the recording
    // strip): 50-pixel buttons over a message or status bar of some 20
    // pixels, and no empty area below (the panel used to be 200 high).
    QSize size;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        size = windowSize(recorder, window);
        return size.width() == 300 && size.height() >= 70 && size.height() < 120;
    }, 30000)) << size.width() << " x " << size.height();
    EXPECT_TRUE(recorder.stop());
}
