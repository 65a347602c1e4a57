/*
 * Presents grouped key strokes as a check-box table and carries the user's choices back to the key
 * events. The constructor builds the groups once, and the table reads its rows, times, texts and
 * include flags straight from them, with no copy of its own. Ticking a box, or including or
 * leaving out all rows, changes only the groups' flags. Nothing reaches the key events through
 * this model until applyChanges is called, so dropping the model without that call drops the
 * choices.
 */
#include "ui/preview/KeyEventsModel.h"

#include "core/KeyEventGroupList.h"
#include "core/KeyEventList.h"

namespace {

// At 1000 frames per second one frame is a millisecond, so converted start and end times keep that
// precision.
constexpr uint32_t DisplayFps = 1000;

} // namespace

KeyEventsModel::KeyEventsModel(KeyEventList *events, QObject *parent)
    : QAbstractTableModel(parent)
    , headers{tr("Include"), tr("Start Time"), tr("End Time"), tr("Key Strokes")}
    , events(events)
    , groups(std::make_unique<KeyEventGroupList>(events))
{
    groups->build();
}

KeyEventsModel::~KeyEventsModel() = default;

int KeyEventsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : groups->count();
}

int KeyEventsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers.size());
}

QVariant KeyEventsModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the groups as well, because an index may name a row that the list
    // does not have.
    if (!index.isValid() || index.row() >= groups->count())
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case StartColumn:
            return groups->groupStartTime(row).convertToFps(DisplayFps).toDisplayString(true);
        case EndColumn:
            return groups->groupEndTime(row).convertToFps(DisplayFps).toDisplayString(true);
        case KeysColumn:
            return groups->groupText(row);
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return index.column() == KeysColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::CheckStateRole:
        if (index.column() == IncludeColumn)
            return groups->isIncluded(row) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

bool KeyEventsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != IncludeColumn || role != Qt::CheckStateRole
        || index.row() >= groups->count())
        return false;
    // Unchecked is 0, so Checked (2) and PartiallyChecked (1) both include the row.
    const bool included = value.toInt() != 0;
    if (included == groups->isIncluded(index.row()))
        return false;
    groups->setIncluded(index.row(), included);
    // The whole row is announced although one flag changed, since the delegate greys the other
    // columns by it.
    emit dataChanged(this->index(index.row(), IncludeColumn), this->index(index.row(), KeysColumn));
    return true;
}

QVariant KeyEventsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers.at(section);
    return QVariant();
}

Qt::ItemFlags KeyEventsModel::flags(const QModelIndex &index) const
{
    if (index.column() == IncludeColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled;
}

void KeyEventsModel::selectAll()
{
    // Every row may change, so the view is told to read everything again.
    beginResetModel();
    groups->setAllIncluded(true);
    endResetModel();
}

void KeyEventsModel::deselectAll()
{
    beginResetModel();
    groups->setAllIncluded(false);
    endResetModel();
}

void KeyEventsModel::applyChanges()
{
    groups->applyIncludeFlags();
}
