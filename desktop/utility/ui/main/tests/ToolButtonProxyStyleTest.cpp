// The menu buttons' style opens a button's menu at once and leaves every
// other hint to the application's style.
#include "ui/main/ToolButtonProxyStyle.h"

#include <QApplication>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(ToolButtonProxyStyleTest, OpensMenusWithoutDelay)
{
    ToolButtonProxyStyle style;
    QToolButton button;
    EXPECT_GT(QApplication::style()->styleHint(QStyle::SH_ToolButton_PopupDelay, nullptr, &button), 0);
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolButton_PopupDelay, nullptr, &button), 0);
    for (const QStyle::StyleHint hint : {QStyle::SH_Menu_Scrollable, QStyle::SH_ToolTip_WakeUpDelay,
                                         QStyle::SH_Widget_ShareActivation}) {
        EXPECT_EQ(style.styleHint(hint, nullptr, &button), QApplication::style()->styleHint(hint, nullptr, &button))
            << hint;
    }
}
