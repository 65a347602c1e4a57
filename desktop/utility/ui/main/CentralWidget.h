#pragma once

#include <QPointer>
#include <QWidget>

// The main window's central widget: it holds the column of the guide,
// recording and steps widgets and can keep one extra widget pinned to its
// top-right corner. GUI thread.
class CentralWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CentralWidget(QWidget *parent = nullptr);

    // A previous corner widget that is a child of this one is deleted later;
    // a new one becomes a child.
    void setCornerWidget(QWidget *widget);
    QWidget *cornerWidget() const { return corner; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Reads null once the widget has been destroyed.
    QPointer<QWidget> corner;
};
