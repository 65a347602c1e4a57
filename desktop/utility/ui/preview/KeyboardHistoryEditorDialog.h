#pragma once

#include <QDialog>

class KeyEventList;
class KeyEventsModel;
class QTableView;

// Lets the user choose which captured key strokes the finished video shows:
// one row per group of strokes with a check box. OK writes the choices back
// into the key events as their excluded flags; Cancel changes nothing.
// GUI thread.
class KeyboardHistoryEditorDialog : public QDialog
{
    Q_OBJECT

public:
    KeyboardHistoryEditorDialog(KeyEventList *events, bool showTimes, QWidget *parent = nullptr);

    QTableView *view() const { return table; }
    KeyEventsModel *model() const { return eventsModel; }

public slots:
    void accept() override;

private:
    bool showTimes;
    QTableView *table = nullptr;
    KeyEventsModel *eventsModel = nullptr;
};
