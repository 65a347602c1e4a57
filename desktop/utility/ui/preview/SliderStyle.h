#pragma once

#include <QProxyStyle>

// Gives the preview's timeline slider its tall groove and narrow handle, and
// makes a left click jump straight to the clicked frame. GUI thread.
class SliderStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int SliderThickness = 84;
    static constexpr int SliderLength = 17;

    SliderStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
