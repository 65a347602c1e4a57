/*
 * Holds at most one corner widget and moves it to the top right at each resize; setting one does
 * not place it until then.
 */
#include "ui/main/CentralWidget.h"

#include <QResizeEvent>

CentralWidget::CentralWidget(QWidget *parent) : QWidget(parent)
{
}

void CentralWidget::setCornerWidget(QWidget *widget)
{
    if (corner && corner->parent() == this)
        corner->deleteLater();
    corner = widget;
    if (widget)
        widget->setParent(this);
}

void CentralWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (corner)
        corner->move(event->size().width() - corner->width(), 0);
}
