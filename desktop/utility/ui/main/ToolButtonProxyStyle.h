#pragma once

#include <QProxyStyle>

// The style of the panel's menu buttons: the application's style, except that
// a button's menu opens as soon as it is pressed. GUI thread only.
class ToolButtonProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ToolButtonProxyStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
