/*
 * Builds a fixed-size dialog and reports its client area in screen coordinates when the program
 * shows or hides it. Both event handlers let QDialog do its own work first and emit their signal
 * afterwards.
 */
#include "HostDialog.h"

#include <QDialogButtonBox>
#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace HostKit {

HostDialog::HostDialog(const QString &title, const QSize &size, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setObjectName(title);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(title, this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setFixedSize(size);
}

void HostDialog::showEvent(QShowEvent *event)
{
    // The dialog places itself over its parent here.
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a window is minimised or
    // restored; they do not count as opening the dialog.
    if (!event->spontaneous())
        emit shown(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void HostDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        emit hidden(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

} // namespace HostKit
