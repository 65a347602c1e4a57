#include "platform/X11WindowSystem.h"

#include "testsupport/TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Focus belongs to the whole display: these cases run alone.
namespace {

using WindowId = WindowSystem::WindowId;

std::unique_ptr<QWidget> showWindow(const QString &title, const QRect &rect)
{
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(title);
    widget->setGeometry(rect);
    widget->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    return widget;
}

WindowId idOf(const QWidget &widget)
{
    return WindowId(widget.winId());
}

} // namespace

TEST(X11WindowSystemSerialTest, ActivateGivesTheFocusWithoutWindowManager)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    auto first = showWindow(QStringLiteral("first"), QRect(0, 0, 100, 100));
    auto second = showWindow(QStringLiteral("second"), QRect(200, 0, 100, 100));
    ASSERT_TRUE(x11.activate(idOf(*first)));
    EXPECT_EQ(x11.activeWindow(), idOf(*first));
    EXPECT_EQ(x11.topLevelWindows().value(0), idOf(*first)) << "raised to the top";
    ASSERT_TRUE(x11.activate(idOf(*second)));
    EXPECT_EQ(x11.activeWindow(), idOf(*second));
}
