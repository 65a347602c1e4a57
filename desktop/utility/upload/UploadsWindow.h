#pragma once

#include <QItemSelection>
#include <QMessageBox>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>

class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class UploadManager;
class UploadPackage;
class UploadsModel;

// The list of every recording on its way to the web service or arrived
// there: progress and status per recording, pause and resume of all
// processing and uploading, retry of failed uploads, deletion (after a
// confirmation), clearing of completed uploads, and per recording the web
// page's actions. A top-level window made once by the main window; closing
// it only hides it. Its flags follow the upload manager and the main window
// through the slots; the model reads the manager's live list. Position, size
// and column widths are kept in "UploadsWindow/" settings.
//
// Addresses from the service are opened only when they are http or https;
// texts from packages are shown as plain text.
//
// GUI thread only.
class UploadsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit UploadsWindow(QWidget *parent = nullptr, bool paused = false);
    ~UploadsWindow() override;

    void setPackageList(const QList<UploadPackage *> *list);
    // Shows the manager's list and makes the connections both ways: the
    // manager's package, connection and pause signals to the slots of the
    // same names, the pause, resume, retry and clear requests to the
    // manager's slots. Removal, mail, sharing and sign-in stay with the
    // caller (the main window).
    void attach(UploadManager *manager);

    UploadsModel *tableModel() const { return model; }
    QTableView *table() const { return tableView; }
    bool isPaused() const { return paused; }

    // The actions offered for a package; withShift adds the folder and
    // repair actions. Null without a package. The caller owns the menu.
    QMenu *createContextMenu(UploadPackage *package, bool withShift);
    // The deletion question while it is open (tests answer it).
    QMessageBox *deletionQuestion() const { return confirmation; }

signals:
    void pauseUploading();
    void resumeUploading();
    void retryUploading();
    void removePackage(UploadPackage *package);
    void emailPackageLink(UploadPackage *package);
    void shareWithUsers(UploadPackage *package);
    void clearCompletedPackages();
    void signIn(QWidget *window);

public slots:
    void connectionStateChanged(bool isConnected);
    void packageAdded(UploadPackage *package);
    void packageChanged(UploadPackage *package);
    void packageAboutToBeRemoved(UploadPackage *package);
    void packageRemoved(UploadPackage *package);
    void recordingStarted();
    void recordingStopped();
    void selectPackage(UploadPackage *package);
    void signInStateChanged(bool isSignedIn);
    void uploadingPaused();
    void uploadingResumed();
    void pauseClicked();
    void deleteClicked();
    void clicked(const QModelIndex &index);
    void doubleClicked(const QModelIndex &index);
    void entered(const QModelIndex &index);
    void contextMenu(const QPoint &position);
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class UploadsWindowTest;

    void createUi();
    void updateButtons();
    void setPausedState(bool on);
    void saveWindowSettings();
    void restoreWindowSettings();
    void restoreColumnWidths();
    bool isLinkCell(const QModelIndex &index) const;
    static void copyLink(const UploadPackage &package);

    QToolButton *pauseButton = nullptr;
    QToolButton *retryButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *clearButton = nullptr;
    QTableView *tableView = nullptr;
    UploadsModel *model = nullptr;
    QPointer<QMessageBox> confirmation;
    bool connected = true;
    bool signedIn = false;
    bool paused = false;
};
