#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class KeyEventGroupList;
class KeyEventList;

// The rows of the keyboard-history editor: one per group of key strokes
// (KeyEventGroupList over a KeyEventList that is not owned and must outlive
// the model), with an Include check box, start and end time and the keys
// as text. GUI thread.
class KeyEventsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { IncludeColumn = 0, StartColumn = 1, EndColumn = 2, KeysColumn = 3 };

    KeyEventsModel(KeyEventList *events, QObject *parent = nullptr);
    ~KeyEventsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    KeyEventGroupList *groupList() const { return groups.get(); }

public slots:
    void selectAll();
    void deselectAll();
    void applyChanges();

private:
    QStringList headers;
    KeyEventList *events;
    std::unique_ptr<KeyEventGroupList> groups;
};
