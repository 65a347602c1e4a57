/*
 * Answers two size queries and one behaviour hint for a slider itself and passes the others to the
 * base style.
 */
#include "ui/preview/SliderStyle.h"

SliderStyle::SliderStyle()
    : QProxyStyle()
{
}

int SliderStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_SliderThickness:
        return SliderThickness;
    case PM_SliderLength:
        return SliderLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int SliderStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    // With the left button as an absolute-set button, QSlider moves the handle to the click
    // instead of paging.
    if (hint == SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
