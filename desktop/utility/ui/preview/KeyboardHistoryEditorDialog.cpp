/*
 * Builds the dialog around a table of key stroke groups and wires its buttons to the table's
 * model. Select All and Deselect All change the model's flags at once, while the key events
 * themselves are written only in accept, before the dialog closes. The model and the delegate are
 * Qt children and go with the dialog or table; the key event list stays the caller's and is used
 * until then.
 */
#include "ui/preview/KeyboardHistoryEditorDialog.h"

#include "ui/preview/KeyEventsModel.h"
#include "ui/preview/KeyEventsStyledItemDelegate.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

KeyboardHistoryEditorDialog::KeyboardHistoryEditorDialog(KeyEventList *events, bool showTimes, QWidget *parent)
    : QDialog(parent)
    , showTimes(showTimes)
{
    resize(400, 406);
    setWindowTitle(tr("Captured Keyboard Events"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    table = new QTableView(this);
    table->horizontalHeader()->setSectionsClickable(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    // A view does not take ownership of its delegate, so the table is given as parent to delete
    // it.
    table->setItemDelegate(new KeyEventsStyledItemDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    eventsModel = new KeyEventsModel(events, this);
    table->setModel(eventsModel);
    const int widths[] = {80, 80, 80, 120};
    for (int column = 0; column < 4; ++column)
        table->setColumnWidth(column, widths[column]);
    // The fixed widths above are overridden when times are shown, since all columns then follow
    // their contents. Otherwise the time columns are hidden, not removed, so the column numbers
    // stay valid.
    if (showTimes) {
        table->resizeColumnsToContents();
    } else {
        table->hideColumn(KeyEventsModel::StartColumn);
        table->hideColumn(KeyEventsModel::EndColumn);
    }

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *deselect = buttons->addButton(tr("Deselect All"), QDialogButtonBox::ResetRole);
    deselect->setObjectName(QStringLiteral("deselectAll"));
    QPushButton *select = buttons->addButton(tr("Select All"), QDialogButtonBox::ResetRole);
    select->setObjectName(QStringLiteral("selectAll"));
    buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(deselect, &QPushButton::clicked, eventsModel, &KeyEventsModel::deselectAll);
    connect(select, &QPushButton::clicked, eventsModel, &KeyEventsModel::selectAll);
    connect(buttons, &QDialogButtonBox::accepted, this, &KeyboardHistoryEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
}

void KeyboardHistoryEditorDialog::accept()
{
    // This must come before the base call, which ends exec and lets the caller read the events.
    eventsModel->applyChanges();
    QDialog::accept();
}
