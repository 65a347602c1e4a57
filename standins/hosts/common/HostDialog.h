#pragma once

#include <QDialog>

namespace HostKit {

// A dialog of a stand-in host: a real top-level QDialog with a title, a line
// of text and OK and Cancel buttons. Lives on the host's main thread.
class HostDialog : public QDialog
{
    Q_OBJECT

public:
    HostDialog(const QString &title, const QSize &size, QWidget *parent);

signals:
    // Placed and shown, and hidden: its client area on the screen.
    void shown(const QRect &client);
    void hidden(const QRect &client);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

} // namespace HostKit
