/*
 * Overrides the popup delay of tool buttons and passes other hints on.
 */
#include "ui/main/ToolButtonProxyStyle.h"

// With a null base, QProxyStyle falls back on the application's style.
ToolButtonProxyStyle::ToolButtonProxyStyle() : QProxyStyle(static_cast<QStyle *>(nullptr))
{
}

int ToolButtonProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                    QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ToolButton_PopupDelay)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
