/*
 * Answers the combo-box popup hint with 0, which selects the drop-down list form, and passes other
 * hints to the base style.
 */
#include "ui/recording/ApplicationComboBoxProxyStyle.h"

ApplicationComboBoxProxyStyle::ApplicationComboBoxProxyStyle() : QProxyStyle()
{
}

int ApplicationComboBoxProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                             QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
