#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class UploadPackage;

// The table behind the uploads window: one row per package of the upload
// manager's list, the package added last in row 0, and ten columns (name,
// date, duration, size, processing and upload progress, status, speed, time
// left, user). The model owns no package; it reads the manager's live list
// through a pointer, and the window resets it when packages come or go and
// refreshes a row when a package changes. Four flags about the recorder
// (connected, recording, signed in, paused) shape the status texts.
//
// Every display value is plain text except the model's own sign-in link,
// which the cell marks with LinkRole; texts from the package or the service
// are never taken for markup.
//
// GUI thread only.
class UploadsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        DateColumn = 1,
        DurationColumn = 2,
        SizeColumn = 3,
        ProcessedColumn = 4,
        UploadedColumn = 5,
        StatusColumn = 6,
        SpeedColumn = 7,
        EtaColumn = 8,
        IdColumn = 9,
    };
    // True for a cell whose display text is the sign-in link (rich text).
    static constexpr int LinkRole = Qt::UserRole + 1;

    explicit UploadsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Null for an invalid index or a row out of range.
    UploadPackage *packageAt(const QModelIndex &index) const;
    // Column 0 of the package's row; invalid when it is not listed.
    QModelIndex indexOfPackage(UploadPackage *package) const;
    // Packages came or went: every row is read afresh.
    void reset();
    // Refreshes the package's row.
    void packageChanged(UploadPackage *package);
    bool hasCompletedPackages() const;
    bool hasRetryablePackages() const;

    // The list setter always resets the model; each flag setter only when
    // the value changes.
    void setPackageList(const QList<UploadPackage *> *list);
    void setConnected(bool on);
    void setRecording(bool on);
    void setSignedIn(bool on);
    void setPaused(bool on);
    bool isConnected() const { return connected; }
    bool isRecording() const { return recording; }
    bool isSignedIn() const { return signedIn; }
    bool isPaused() const { return paused; }

    // The rich text of the sign-in link in the Status and ID columns.
    static QString signInLinkText();
    // Decimal units: "999 bytes", "1 KB", "2.50 MB", "1.00 GB".
    static QString formatSize(qint64 bytes);
    // "59 sec", " 1 min 1 sec", " 1 hr  0 min 1 sec".
    static QString formatTimeInterval(int seconds);

private:
    QString statusText(const UploadPackage &package) const;
    QVariant displayValue(const UploadPackage &package, int column) const;
    bool isLinkCell(const UploadPackage &package, int column) const;
    void setFlag(bool &flag, bool on);

    QStringList headers;
    const QList<UploadPackage *> *packages = nullptr;
    bool connected = true;
    bool recording = false;
    bool signedIn = false;
    bool paused = false;
};
