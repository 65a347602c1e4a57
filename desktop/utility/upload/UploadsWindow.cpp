/*
 * Builds the uploads table with its buttons and keeps both in step with the upload manager.
 * Manager signals arrive in slots that update the model or a flag, and updateButtons() derives the
 * button states again from the model, the selection and the pause flag. Requests travel the other
 * way as signals of this window, apart from opening links and folders, copying links and
 * repairing, which are carried out directly. The constructor builds everything without a list;
 * attach() then copies the manager's current state, shows its list and connects the two. Window
 * geometry is restored at construction, column widths only once a list is set.
 */
#include "upload/UploadsWindow.h"

#include "resources/UploadResources.h"
#include "core/ApplicationSettings.h"
#include "core/WindowSystemResources.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/UploadsItemDelegate.h"
#include "upload/UploadsModel.h"
#include "upload/WebUrls.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString PositionKey = QStringLiteral("UploadsWindow/position");
const QString SizeKey = QStringLiteral("UploadsWindow/size");
const QString ColumnWidthsKey = QStringLiteral("UploadsWindow/columnWidths");
// A stored width below this is ignored, so a column dragged almost shut comes back at its default
// width.
constexpr int MinimumColumnWidth = 24;

// The width a column gets when none was stored (0: fitted to its contents).
int defaultColumnWidth(int column)
{
    switch (column) {
    case UploadsModel::NameColumn:
        return 140;
    case UploadsModel::DateColumn:
        return 130;
    case UploadsModel::StatusColumn:
    case UploadsModel::EtaColumn:
    case UploadsModel::IdColumn:
        return 90;
    case UploadsModel::SpeedColumn:
        return 70;
    default:
        return 0;
    }
}

} // namespace

UploadsWindow::UploadsWindow(QWidget *parent, bool paused) : QWidget(parent), paused(paused)
{
    // Runs before createUi(), which loads its icons from ":/" resource paths.
    initUploadResources();
    setWindowTitle(tr("%1 Uploads").arg(QCoreApplication::applicationName()));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    resize(660, 320);
    // The model has to exist before createUi() hands it to the view and before updateButtons()
    // asks it about packages.
    model = new UploadsModel(this);
    // Window and model must start with the same value, because setPausedState() returns early when
    // the window's flag already matches and would then never correct the model.
    model->setPaused(paused);
    createUi();
    updateButtons();
    // Only size and position are restored here. Column widths wait for setPackageList(), as some
    // are fitted to the rows.
    restoreWindowSettings();
}

UploadsWindow::~UploadsWindow() = default;

void UploadsWindow::createUi()
{
    pauseButton = new QToolButton(this);
    pauseButton->setIconSize(QSize(32, 32));
    pauseButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    retryButton = new QToolButton(this);
    retryButton->setIcon(QIcon(QStringLiteral(":/Tessaline/icons/save32x32.png")));
    retryButton->setIconSize(QSize(32, 32));
    retryButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    retryButton->setText(tr("Retry Failed Uploads"));
    retryButton->setToolTip(tr("Check your network configuration if your upload failed. In the <b>Menu</b> button "
                               "click <b>Settings</b> and then click the <b>Network</b> tab."));
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(pauseButton);
    topRow->addWidget(retryButton);
    topRow->addStretch();

    auto *group = new QGroupBox(tr("Current Uploads"), this);
    deleteButton = new QPushButton(QIcon(QStringLiteral(":/Tessaline/icons/delete32x32.png")), tr("Delete"), group);
    clearButton = new QPushButton(tr("Clear Completed Uploads"), group);
    clearButton->setMinimumWidth(clearButton->sizeHint().width() + 16);
    clearButton->setMinimumHeight(deleteButton->sizeHint().height());
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(deleteButton);
    buttonRow->addWidget(clearButton);
    buttonRow->addStretch();

    tableView = new QTableView(group);
    // Header clicks do nothing, since the row order is fixed by the model.
    tableView->horizontalHeader()->setSectionsClickable(false);
    tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tableView->horizontalHeader()->setHighlightSections(false);
    tableView->verticalHeader()->hide();
    tableView->setAlternatingRowColors(true);
    tableView->setShowGrid(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With whole rows and single selection there is one package at most for deleteClicked() to act
    // on.
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without mouse tracking the view would emit entered() only while a button is held, and the
    // hand cursor over sign-in links would not appear.
    tableView->setMouseTracking(true);
    tableView->setModel(model);
    // A view does not take ownership of its delegate, so the delegate gets the view as parent in
    // order to be deleted with it.
    tableView->setItemDelegate(new UploadsItemDelegate(tableView));

    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(buttonRow);
    groupLayout->addWidget(tableView);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addWidget(group);

    connect(pauseButton, &QToolButton::clicked, this, &UploadsWindow::pauseClicked);
    // The retry and clear buttons are wired straight to signals of this window, which attach()
    // passes on to the manager.
    connect(retryButton, &QToolButton::clicked, this, &UploadsWindow::retryUploading);
    connect(deleteButton, &QPushButton::clicked, this, &UploadsWindow::deleteClicked);
    connect(clearButton, &QPushButton::clicked, this, &UploadsWindow::clearCompletedPackages);
    connect(tableView, &QTableView::clicked, this, &UploadsWindow::clicked);
    connect(tableView, &QTableView::doubleClicked, this, &UploadsWindow::doubleClicked);
    connect(tableView, &QTableView::entered, this, &UploadsWindow::entered);
    connect(tableView, &QTableView::customContextMenuRequested, this, &UploadsWindow::contextMenu);
    // The selection model is created by setModel(), so this connection has to come after it.
    // Setting another model later would replace the selection model and lose the connection.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UploadsWindow::selectionChanged);
}

void UploadsWindow::setPackageList(const QList<UploadPackage *> *list)
{
    model->setPaused(paused);
    model->setPackageList(list);
    // Comes after the list is set, so that columns fitted to their contents are measured against
    // real rows.
    restoreColumnWidths();
    updateButtons();
}

void UploadsWindow::attach(UploadManager *manager)
{
    // The flags go in before the list, so the first rows shown already carry the right status
    // texts. The connections below report only later changes, which is why the present state is
    // read here first. Calling this twice for one manager would deliver its signals twice.
    setPausedState(manager->isUploadingPaused());
    connectionStateChanged(manager->isConnected());
    // Sign-in is read once here; no manager signal is connected for it, so later changes have to
    // come through signInStateChanged().
    signInStateChanged(manager->isSignedIn());
    // The model keeps this address and not a copy, so the list must stay alive for as long as the
    // model points to it.
    setPackageList(&manager->packageList());
    connect(manager, &UploadManager::packageAdded, this, &UploadsWindow::packageAdded);
    connect(manager, &UploadManager::packageChanged, this, &UploadsWindow::packageChanged);
    connect(manager, &UploadManager::packageAboutToBeRemoved, this, &UploadsWindow::packageAboutToBeRemoved);
    connect(manager, &UploadManager::packageRemoved, this, &UploadsWindow::packageRemoved);
    connect(manager, &UploadManager::connectionStateChanged, this, &UploadsWindow::connectionStateChanged);
    connect(manager, &UploadManager::uploadingPaused, this, &UploadsWindow::uploadingPaused);
    connect(manager, &UploadManager::uploadingResumed, this, &UploadsWindow::uploadingResumed);
    connect(this, &UploadsWindow::clearCompletedPackages, manager, &UploadManager::clearCompletedPackages);
    connect(this, &UploadsWindow::pauseUploading, manager, &UploadManager::pauseUploading);
    connect(this, &UploadsWindow::resumeUploading, manager, &UploadManager::resumeUploading);
    connect(this, &UploadsWindow::retryUploading, manager, &UploadManager::retryUploading);
}

void UploadsWindow::updateButtons()
{
    // Icon and text show what a click will do, not the present state: a paused window offers to
    // resume.
    if (paused) {
        pauseButton->setIcon(QIcon(QStringLiteral(":/Tessaline/icons/play48x48.png")));
        pauseButton->setText(tr("Resume Processing and Uploading"));
    } else {
        pauseButton->setIcon(QIcon(QStringLiteral(":/Tessaline/icons/pause48x48.png")));
        pauseButton->setText(tr("Pause Processing and Uploading"));
    }
    const bool retryable = model->hasRetryablePackages();
    // The retry button is hidden when nothing can be retried, but merely disabled when something
    // could be and uploading is paused.
    retryButton->setVisible(retryable);
    retryButton->setEnabled(retryable && !paused);
    deleteButton->setEnabled(tableView->selectionModel() && tableView->selectionModel()->hasSelection());
    clearButton->setEnabled(model->hasCompletedPackages());
}

void UploadsWindow::pauseClicked()
{
    // The button follows the manager's answer, not the click.
    if (paused)
        emit resumeUploading();
    else
        emit pauseUploading();
}

void UploadsWindow::setPausedState(bool on)
{
    // A repeated notice from the manager ends here and causes no model reset.
    if (paused == on)
        return;
    paused = on;
    model->setPaused(on);
    updateButtons();
}

void UploadsWindow::uploadingPaused()
{
    setPausedState(true);
}

void UploadsWindow::uploadingResumed()
{
    setPausedState(false);
}

void UploadsWindow::connectionStateChanged(bool isConnected)
{
    connected = isConnected;
    model->setConnected(isConnected);
}

void UploadsWindow::signInStateChanged(bool isSignedIn)
{
    signedIn = isSignedIn;
    model->setSignedIn(isSignedIn);
}

void UploadsWindow::recordingStarted()
{
    model->setRecording(true);
}

void UploadsWindow::recordingStopped()
{
    model->setRecording(false);
}

void UploadsWindow::packageAdded(UploadPackage *package)
{
    Q_UNUSED(package);
    // A full reset works wherever in the list the package was put, so the slot needs no row
    // number.
    model->reset();
    // Fits the date column to the new row as well, replacing the width restoreColumnWidths() gave
    // it.
    tableView->resizeColumnToContents(UploadsModel::DateColumn);
}

void UploadsWindow::packageChanged(UploadPackage *package)
{
    // Only this package's row is refreshed, so the selection survives. The buttons are checked as
    // well, because a package that has just completed or failed can enable clearing or retrying.
    model->packageChanged(package);
    updateButtons();
}

void UploadsWindow::packageAboutToBeRemoved(UploadPackage *package)
{
    // Nothing happens before the removal; the table is reset in packageRemoved(), and the live
    // list can be read until then.
    Q_UNUSED(package);
}

void UploadsWindow::packageRemoved(UploadPackage *package)
{
    Q_UNUSED(package);
    model->reset();
    // A model reset clears the selection without a selectionChanged signal, so the Delete button
    // has to be updated from here.
    updateButtons();
}

void UploadsWindow::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(selected);
    Q_UNUSED(deselected);
    updateButtons();
}

void UploadsWindow::selectPackage(UploadPackage *package)
{
    // A null or unlisted package leaves selection, scroll position and focus as they are.
    const QModelIndex index = model->indexOfPackage(package);
    if (!index.isValid())
        return;
    tableView->setCurrentIndex(index);
    tableView->selectRow(index.row());
    tableView->scrollTo(index, QAbstractItemView::EnsureVisible);
    tableView->setFocus();
}

bool UploadsWindow::isLinkCell(const QModelIndex &index) const
{
    // The model alone decides through LinkRole, so the click and the cursor follow the same rule
    // as the displayed text.
    return index.isValid()
           && (index.column() == UploadsModel::StatusColumn || index.column() == UploadsModel::IdColumn)
           && index.data(UploadsModel::LinkRole).toBool();
}

void UploadsWindow::clicked(const QModelIndex &index)
{
    if (isLinkCell(index))
        emit signIn(this);
}

void UploadsWindow::entered(const QModelIndex &index)
{
    // The cursor belongs to the viewport, where the cells are drawn, and is taken back as soon as
    // the mouse enters an ordinary cell.
    if (isLinkCell(index))
        tableView->viewport()->setCursor(Qt::PointingHandCursor);
    else
        tableView->viewport()->unsetCursor();
}

void UploadsWindow::doubleClicked(const QModelIndex &index)
{
    if (UploadPackage *package = model->packageAt(index))
        WebUrls::openInBrowser(package->tessalineUrl());
}

void UploadsWindow::deleteClicked()
{
    UploadPackage *package = model->packageAt(tableView->currentIndex());
    // The question runs its own event loop, so this slot can be called again while it is open; the
    // second call returns here instead of stacking another question.
    if (!package || confirmation)
        return;
    // Becomes null if the package is deleted while the question is open, where a plain pointer
    // would be left dangling.
    QPointer<UploadPackage> target(package);
    QMessageBox box(QMessageBox::Warning, tr("Confirm Deletion"),
                    tr("This action cannot be undone. Are you\nsure you want to permanently delete\nthis "
                       "Vidorra?\n\n\"%1\"")
                        .arg(package->title()),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The title is the user's or the service's text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Pressing Enter straight away answers No, since the deletion cannot be undone.
    box.setDefaultButton(QMessageBox::No);
    confirmation = &box;
    // Manager signals are still handled during exec(), so rows may move or vanish. From here on
    // only the guarded pointer is used, not the earlier index.
    const int answer = box.exec();
    // The box lives on until the end of the function, so clearing the pointer now lets slots of
    // removePackage() see that no question is open.
    confirmation = nullptr;
    // The package may have gone while the question was open.
    if (answer == QMessageBox::Yes && target && model->indexOfPackage(target).isValid())
        emit removePackage(target);
}

void UploadsWindow::copyLink(const UploadPackage &package)
{
    // The short address is preferred, with the full one used when the package has no short one.
    const QUrl link = package.tessalineShortUrl().isEmpty() ? package.tessalineUrl() : package.tessalineShortUrl();
    QGuiApplication::clipboard()->setText(link.toString());
}

QMenu *UploadsWindow::createContextMenu(UploadPackage *package, bool withShift)
{
    if (!package)
        return nullptr;
    // The menu can stay open while packages come and go, so each action holds this guarded pointer
    // and does nothing once the package is gone.
    QPointer<UploadPackage> target(package);
    auto *menu = new QMenu(this);
    // Decides only which actions are enabled while the menu is built; the address itself is read
    // again when an action is triggered.
    const bool hasPage = !package->tessalineUrl().isEmpty();

    QAction *open = menu->addAction(tr("Open Link"));
    // Bold marks the default action, the same one a double click on the row performs.
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    open->setEnabled(hasPage);
    connect(open, &QAction::triggered, this, [target] {
        if (target)
            WebUrls::openInBrowser(target->tessalineUrl());
    });
    QAction *copy = menu->addAction(tr("Copy Link"));
    copy->setEnabled(hasPage);
    connect(copy, &QAction::triggered, this, [target] {
        if (target)
            copyLink(*target);
    });
    QAction *mail = menu->addAction(tr("E-mail Link"));
    mail->setEnabled(hasPage);
    connect(mail, &QAction::triggered, this, [this, target] {
        if (target)
            emit emailPackageLink(target);
    });
    QAction *share = menu->addAction(tr("Share with Users and Groups"));
    // Sharing disappears when the package has no sharing address, whereas the link actions above
    // stay visible but disabled.
    share->setVisible(!package->shareTessalineUrl().isEmpty());
    connect(share, &QAction::triggered, this, [this, target] {
        if (target)
            emit shareWithUsers(target);
    });
    if (withShift) {
        menu->addSeparator();
        QAction *folder = menu->addAction(tr("Open Containing Folder"));
        // The folder must exist on disk at the moment the menu is built; a package in state
        // notFound is ruled out whatever its path.
        folder->setEnabled(package->state() != UploadPackage::notFound && !package->directory().path().isEmpty()
                           && package->directory().exists());
        connect(folder, &QAction::triggered, this, [target] {
            if (target)
                target->openFolder();
        });
        // Repair is added only for a package that needs it, so an ordinary menu with Shift held
        // ends with the folder action.
        if (package->needsRepair()) {
            QAction *repair = menu->addAction(tr("Repair"));
            connect(repair, &QAction::triggered, this, [target] {
                if (target)
                    target->repair();
            });
        }
    }
    return menu;
}

void UploadsWindow::contextMenu(const QPoint &position)
{
    // The position is relative to the viewport, as indexAt() expects, while popup() below needs
    // global coordinates and so takes the cursor's. A click below the last row finds no package,
    // and no menu opens.
    UploadPackage *package = model->packageAt(tableView->indexAt(position));
    // Asks the window system for the keys held right now instead of relying on the last event Qt
    // processed.
    const bool withShift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    QMenu *menu = createContextMenu(package, withShift);
    if (!menu)
        return;
    // popup() returns at once, so the menu must delete itself on closing; otherwise each one would
    // stay a child of the window until the window is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

void UploadsWindow::closeEvent(QCloseEvent *event)
{
    saveWindowSettings();
    hide();
    // Ignoring the event keeps Qt from closing the window, so hide() above does the visible part
    // and the window can be shown again with its list and connections intact.
    event->ignore();
}

void UploadsWindow::saveWindowSettings()
{
    ApplicationSettings settings;
    // pos() includes the window frame and matches move(); size() leaves the frame out and matches
    // resize(). The restoring code relies on these pairs.
    settings.setValue(PositionKey, pos());
    settings.setValue(SizeKey, size());
    QVariantList widths;
    // Widths are stored by column number, so a change in column order would apply old widths to
    // the wrong columns.
    for (int column = 0; column < model->columnCount(); ++column)
        widths.append(tableView->columnWidth(column));
    settings.setValue(ColumnWidthsKey, widths);
}

void UploadsWindow::restoreWindowSettings()
{
    ApplicationSettings settings;
    const QSize storedSize = settings.value(SizeKey, QSize(0, 0)).toSize();
    const QPoint position = settings.value(PositionKey, QPoint(0, 0)).toPoint();
    // The point (0, 0) stands for nothing stored. A position on no present screen, for example
    // after a monitor was unplugged, is also dropped, and the stored size with it, leaving the
    // constructor's 660 by 320.
    if (position == QPoint(0, 0) || !QGuiApplication::screenAt(position))
        return;
    const QSize current = size();
    if (!storedSize.isEmpty())
        resize(storedSize);
    // The stored size is applied first so that the check sees the window as it would appear. If it
    // does not fit, the earlier size returns and the window is not moved.
    if (WindowSystemResources::frameFitsScreenAt(this, position))
        move(position);
    else
        resize(current);
}

void UploadsWindow::restoreColumnWidths()
{
    const QVariantList stored = ApplicationSettings().value(ColumnWidthsKey).toList();
    // Nothing stored gives an empty list, whose length differs from the column count, so all
    // columns then take their defaults. The same happens if the number of columns has changed
    // since saving.
    const bool usable = stored.size() == model->columnCount();
    for (int column = 0; column < model->columnCount(); ++column) {
        bool isNumber = false;
        const int width = usable ? stored.at(column).toInt(&isNumber) : 0;
        // Each column is judged by itself. For the name column a stored 200 is used, while a
        // stored 10 is below the minimum and gives the default 140. The size column has no
        // default, so a bad value there fits it to its contents.
        if (isNumber && width >= MinimumColumnWidth)
            tableView->setColumnWidth(column, width);
        else if (defaultColumnWidth(column) > 0)
            tableView->setColumnWidth(column, defaultColumnWidth(column));
        else
            tableView->resizeColumnToContents(column);
    }
}
