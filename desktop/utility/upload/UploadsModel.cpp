/*
 * Maps a borrowed list of packages to table rows, newest list entry first, and works out each
 * cell's text at the moment a view asks for it. A request enters data(), goes through packageAt()
 * to find the package, and ends in displayValue(), which uses statusText() and isLinkCell() for
 * the cells that depend on the recorder's flags. Since rowCount() reads the live list, reset()
 * must follow when packages are added or removed. A changed flag resets the model as well, so that
 * dependent texts are read again.
 */
#include "upload/UploadsModel.h"

#include "upload/UploadPackage.h"

#include <QDateTime>
#include <QTime>

UploadsModel::UploadsModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The order must match the Column enum, because the enum values index this list. Its length
    // also serves as the column count and as the bound in data().
    headers << tr("Name") << tr("Date Saved") << tr("Duration") << tr("Upload Size") << tr("Processed")
            << tr("Uploaded") << tr("Status") << tr("Speed") << tr("ETA") << tr("ID");
}

int UploadsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !packages)
        return 0;
    return int(packages->size());
}

int UploadsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers.size());
}

QVariant UploadsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers.size())
        return QVariant();
    return headers.at(section);
}

UploadPackage *UploadsModel::packageAt(const QModelIndex &index) const
{
    // An index from another model, such as a proxy on top of this one, is refused, because its row
    // would point at the wrong package.
    if (!packages || !index.isValid() || index.model() != this)
        return nullptr;
    const qsizetype row = index.row();
    if (row < 0 || row >= packages->size())
        return nullptr;
    // Rows run against the list order: with three packages, row 0 is entry 2 and row 2 is entry 0.
    return packages->at(packages->size() - 1 - row);
}

QModelIndex UploadsModel::indexOfPackage(UploadPackage *package) const
{
    if (!packages || !package)
        return QModelIndex();
    // The search compares pointers only, so the argument is not dereferenced and an unlisted
    // package gives an invalid index.
    const qsizetype position = packages->indexOf(package);
    if (position < 0)
        return QModelIndex();
    // The inverse of the mapping in packageAt(): position 2 of three packages becomes row 0. Both
    // formulas have to change together.
    return index(int(packages->size() - 1 - position), 0);
}

void UploadsModel::packageChanged(UploadPackage *package)
{
    const QModelIndex first = indexOfPackage(package);
    // The whole row is announced, as one state change can alter size, progress, status, speed and
    // ID together. No roles are named, which tells views that LinkRole may have changed too.
    if (first.isValid())
        emit dataChanged(first, index(first.row(), columnCount() - 1));
}

bool UploadsModel::hasCompletedPackages() const
{
    if (!packages)
        return false;
    // Entries are dereferenced unchecked here and in hasRetryablePackages(), so the list must not
    // hold null pointers.
    for (const UploadPackage *package : *packages)
        if (package->state() == UploadPackage::uploadComplete)
            return true;
    return false;
}

bool UploadsModel::hasRetryablePackages() const
{
    if (!packages)
        return false;
    for (const UploadPackage *package : *packages)
        if (package->canRetryUpload())
            return true;
    return false;
}

void UploadsModel::setPackageList(const QList<UploadPackage *> *list)
{
    beginResetModel();
    // The pointer changes between the two reset calls, so that views drop their indexes into the
    // old list. Null is allowed and leaves an empty table.
    packages = list;
    endResetModel();
}

void UploadsModel::reset()
{
    beginResetModel();
    endResetModel();
}

void UploadsModel::setFlag(bool &flag, bool on)
{
    // A reset costs the view its selection and current index, so an unchanged value returns before
    // it.
    if (flag == on)
        return;
    beginResetModel();
    flag = on;
    endResetModel();
}

void UploadsModel::setConnected(bool on)
{
    setFlag(connected, on);
}

void UploadsModel::setRecording(bool on)
{
    setFlag(recording, on);
}

void UploadsModel::setSignedIn(bool on)
{
    setFlag(signedIn, on);
}

void UploadsModel::setPaused(bool on)
{
    setFlag(paused, on);
}

QString UploadsModel::signInLinkText()
{
    // UploadsWindow acts on a click in the cell, which it recognizes through LinkRole, and does
    // not read the link's target.
    return tr("<a href=\"#\">Sign in required</a>");
}

QVariant UploadsModel::data(const QModelIndex &index, int role) const
{
    const UploadPackage *package = packageAt(index);
    if (!package || index.column() < 0 || index.column() >= headers.size())
        return QVariant();
    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::DisplayRole:
        return displayValue(*package, index.column());
    case LinkRole:
        return isLinkCell(*package, index.column());
    default:
        return QVariant();
    }
}

bool UploadsModel::isLinkCell(const UploadPackage &package, int column) const
{
    if (column != StatusColumn && column != IdColumn)
        return false;
    // The link needs all three: a package ready to upload, no user name on it, and nobody signed
    // in.
    return package.state() == UploadPackage::readyToUpload && package.userName().isEmpty() && !signedIn;
}

QVariant UploadsModel::displayValue(const UploadPackage &package, int column) const
{
    const UploadPackage::State state = package.state();
    // Speed and ETA are blank while paused, even if the package's own state still says uploading.
    const bool transferring = state == UploadPackage::uploading && !paused;
    switch (column) {
    case NameColumn:
        return package.title();
    case DateColumn:
        return package.datetime();
    case DurationColumn:
        // Lengths of a day or more wrap around.
        return QTime(0, 0).addMSecs(package.duration()).toString(tr("hh:mm:ss"));
    case SizeColumn:
        // A size appears from assemblyComplete onwards, including after a failed upload; other
        // states leave the cell blank.
        switch (state) {
        case UploadPackage::assemblyComplete:
        case UploadPackage::readyToUpload:
        case UploadPackage::uploading:
        case UploadPackage::uploadFailed:
        case UploadPackage::uploadComplete:
            return formatSize(package.packageSize());
        default:
            return QVariant();
        }
    case ProcessedColumn:
        // Only "%1" is replaced and the last percent sign stays, so 42 becomes "42%".
        return package.isMissing() ? QString() : tr("%1%").arg(package.processingProgress());
    case UploadedColumn:
        return package.isMissing() ? QString() : tr("%1%").arg(package.uploadProgress());
    case StatusColumn:
        return statusText(package);
    case SpeedColumn:
        // A negative rate leaves the cell blank, whereas a rate of zero is shown, as "0 bytes/s".
        if (transferring && package.uploadRate() >= 0)
            return tr("%1/s").arg(formatSize(package.uploadRate()));
        return QVariant();
    case EtaColumn:
        if (transferring && package.timeRemaining() >= 0)
            return formatTimeInterval(package.timeRemaining());
        return QVariant();
    case IdColumn:
        if (!package.userName().isEmpty())
            return package.userName();
        if (isLinkCell(package, IdColumn))
            return signInLinkText();
        return QVariant();
    default:
        return QVariant();
    }
}

QString UploadsModel::statusText(const UploadPackage &package) const
{
    switch (package.state()) {
    case UploadPackage::preparing:
    case UploadPackage::readyToProcess:
    case UploadPackage::readyToAssemble:
        return tr("Pending");
    case UploadPackage::processing:
    case UploadPackage::processingComplete:
    case UploadPackage::assembling:
    case UploadPackage::assemblyComplete:
        // Recording holds back only the texts of this processing group; packages waiting to upload
        // or uploading ignore that flag.
        return paused || recording ? tr("Paused") : tr("Processing");
    case UploadPackage::processingNeedsMoreSpace:
        return tr("Insufficient disk space");
    case UploadPackage::processingFailed:
    case UploadPackage::assemblyFailed:
    case UploadPackage::notFound:
    case UploadPackage::missingFiles:
        return tr("Error");
    case UploadPackage::readyToUpload:
        // The order sets the precedence: a required sign-in hides a pause, and a pause hides a
        // lost connection.
        if (isLinkCell(package, StatusColumn))
            return signInLinkText();
        if (paused)
            return tr("Paused");
        return connected ? tr("Pending") : tr("Disconnected");
    case UploadPackage::uploading:
        if (paused)
            return tr("Paused");
        return connected ? tr("Uploading") : tr("Disconnected");
    case UploadPackage::uploadFailed:
        return tr("Failed");
    case UploadPackage::uploadComplete:
        return tr("Completed");
    }
    return QString();
}

// Linux offers no localized byte-size or interval formatter of its own, so
// the recorder's fallback texts are always used; they are not translated.
QString UploadsModel::formatSize(qint64 bytes)
{
    // The unit is chosen before rounding, so 999999 bytes reads "1000 KB" rather than "1.00 MB".
    if (bytes >= 1000000000)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
    if (bytes >= 1000000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 2);
    if (bytes >= 1000)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1e3, 0, 'f', 0);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString UploadsModel::formatTimeInterval(int seconds)
{
    // For 3725 seconds this gives 1 hour, then 125 / 60 = 2 minutes, then 5 seconds. Hours and
    // minutes are padded with a space to two characters, seconds are not.
    const int hours = seconds / 3600;
    const int minutes = seconds % 3600 / 60;
    const int rest = seconds % 60;
    if (hours >= 1)
        return QStringLiteral("%1 hr %2 min %3 sec").arg(hours, 2).arg(minutes, 2).arg(rest);
    if (minutes == 0)
        return QStringLiteral("%1 sec").arg(rest);
    return QStringLiteral("%1 min %2 sec").arg(minutes, 2).arg(rest);
}
