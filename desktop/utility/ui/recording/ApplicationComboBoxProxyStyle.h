#pragma once

#include <QProxyStyle>

// Makes a combo box open its list as a plain drop-down below the box rather
// than as a menu laid over the current entry. GUI thread.
class ApplicationComboBoxProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ApplicationComboBoxProxyStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
