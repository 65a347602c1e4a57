/*
 * Shows the stored settings on tab pages and writes them back when the user confirms. The
 * constructor builds the pages, then loadSettings fills their widgets from Preferences; from there
 * on the widgets hold the pending values until accept copies them back and raises
 * networkProxyChanged if the proxy differs. Slots keep dependent widgets in step in between, such
 * as the manual proxy panel with its radio button. The reset of suppressed messages does not wait
 * for accept. The check box for keeping local copies exists only with Shift held, so loadSettings
 * and accept test it for null.
 */
#include "ui/dialogs/PrefsDialog.h"

#include "capture/AudioDeviceComboBox.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/TextHelpers.h"
#include "ui/desktop/HotkeyWidget.h"
#include "upload/WebUrls.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUuid>
#include <QVBoxLayout>

// The keyboard is read once, here; pressing or releasing Shift later has no effect on the open
// dialog.
PrefsDialog::PrefsDialog(QWidget *parent) : PrefsDialog(parent, QApplication::keyboardModifiers())
{
}

// The advanced flag is settled before the pages are built, because createCapturePage reads it.
// Shift counts together with other modifiers too, so Ctrl+Shift also gives the advanced form. The
// folder check and the chooser start with working defaults, which makes calling their setters
// optional.
PrefsDialog::PrefsDialog(QWidget *parent, Qt::KeyboardModifiers heldModifiers)
    : QDialog(parent),
      advanced(heldModifiers.testFlag(Qt::ShiftModifier)),
      folderWritable(&PrefsDialog::canCreateSubfolder),
      chooseFolder([](QWidget *owner, const QString &caption, const QString &start) {
          return QFileDialog::getExistingDirectory(owner, caption, start, QFileDialog::ShowDirsOnly);
      })
{
    setWindowTitle(tr("%1 Settings").arg(QCoreApplication::applicationName()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    tabs = new QTabWidget(this);
    // The order of the tabs has to match the Tab enum: Capture 0, Network 1, Advanced 2. Otherwise
    // setCurrentTab would open the wrong page.
    tabs->addTab(createCapturePage(), tr("Capture"));
    tabs->addTab(createNetworkPage(), tr("Network"));
    advancedPage = createAdvancedPage();
    if (advanced)
        tabs->addTab(advancedPage, tr("Advanced"));
    else
        advancedPage->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PrefsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PrefsDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // The dialog takes the size its layout asks for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Comes last: it writes to widgets of all three pages, and the radio buttons must already be
    // connected so that checking one sets the state of the manual proxy panel.
    loadSettings();
}

QWidget *PrefsDialog::createCapturePage()
{
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);

    auto *audioGroup = new QGroupBox(tr("Audio"), page);
    auto *audioLayout = new QVBoxLayout(audioGroup);
    recordAudioCheck = new QCheckBox(tr("Record Audio"), audioGroup);
    recordAudioCheck->setObjectName(QStringLiteral("recordAudioCheck"));
    audioLayout->addWidget(recordAudioCheck);
    auto *deviceRow = new QHBoxLayout;
    deviceRow->addWidget(new QLabel(tr("Audio Device:"), audioGroup));
    audioDeviceCombo = new AudioDeviceComboBox(audioGroup);
    audioDeviceCombo->setObjectName(QStringLiteral("audioDeviceCombo"));
    deviceRow->addWidget(audioDeviceCombo, 10);
    audioLayout->addLayout(deviceRow);
    audioLevelsButton = new QPushButton(tr("Audio Levels..."), audioGroup);
    audioLevelsButton->setObjectName(QStringLiteral("audioLevelsButton"));
    audioLevelsButton->setMinimumWidth(audioLevelsButton->sizeHint().width() + 16);
    audioLayout->addWidget(audioLevelsButton, 0, Qt::AlignRight);
    // clicked is emitted for the user's action and not for setChecked, so loading the setting does
    // not run recordAudioClicked; loadSettings sets the state of the device box itself.
    connect(recordAudioCheck, &QCheckBox::clicked, this, &PrefsDialog::recordAudioClicked);
    connect(audioDeviceCombo, &AudioDeviceComboBox::audioDevicesUnavailable, this, &PrefsDialog::disableAudioRecording);
    connect(audioDeviceCombo, &AudioDeviceComboBox::audioDevicesAvailable, this, &PrefsDialog::enableAudioRecording);
    connect(audioLevelsButton, &QPushButton::clicked, this, &PrefsDialog::openSystemRecordSettings);
    // The box may have found no device while it was being built.
    if (audioDeviceCombo->currentData().value<QAudioDevice>().isNull())
        disableAudioRecording();
    else
        enableAudioRecording();
    pageLayout->addWidget(audioGroup);

    auto *cursorGroup = new QGroupBox(tr("Cursor"), page);
    auto *cursorLayout = new QVBoxLayout(cursorGroup);
    mouseOverlayCheck = new QCheckBox(tr("Include mouse visualizations"), cursorGroup);
    mouseOverlayCheck->setObjectName(QStringLiteral("mouseOverlayCheck"));
    cursorLayout->addWidget(mouseOverlayCheck);
    pageLayout->addWidget(cursorGroup);

    auto *hotkeyGroup = new QGroupBox(tr("Hotkeys"), page);
    auto *hotkeyLayout = new QVBoxLayout(hotkeyGroup);
    recordPauseHotkey = new HotkeyWidget(tr("Record/Pause:"), hotkeyGroup);
    recordPauseHotkey->setObjectName(QStringLiteral("recordPauseHotkey"));
    stopHotkey = new HotkeyWidget(tr("Stop:"), hotkeyGroup);
    stopHotkey->setObjectName(QStringLiteral("stopHotkey"));
    screenshotHotkey = new HotkeyWidget(tr("Screenshot:"), hotkeyGroup);
    screenshotHotkey->setObjectName(QStringLiteral("screenshotHotkey"));
    for (HotkeyWidget *row : {recordPauseHotkey, stopHotkey, screenshotHotkey})
        hotkeyLayout->addWidget(row);
    pageLayout->addWidget(hotkeyGroup);

    auto *dataGroup = new QGroupBox(tr("Local Data"), page);
    auto *dataLayout = new QVBoxLayout(dataGroup);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("Local data location:"), dataGroup));
    localDataEdit = new QLineEdit(dataGroup);
    localDataEdit->setObjectName(QStringLiteral("localDataEdit"));
    // Read-only, so a path gets in through loadSettings or browseForFolder and not by typing.
    localDataEdit->setReadOnly(true);
    pathRow->addWidget(localDataEdit);
    browseButton = new QPushButton(tr("Browse..."), dataGroup);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    pathRow->addWidget(browseButton);
    connect(browseButton, &QPushButton::clicked, this, &PrefsDialog::browseForFolder);
    dataLayout->addLayout(pathRow);
    // Without Shift the pointer stays null; loadSettings and accept then pass this setting by, and
    // the dialog leaves its stored value alone.
    if (advanced) {
        keepLocalCopiesCheck = new QCheckBox(tr("Keep local copy of files after upload"), dataGroup);
        keepLocalCopiesCheck->setObjectName(QStringLiteral("keepLocalCopiesCheck"));
        dataLayout->addWidget(keepLocalCopiesCheck);
    }
    pageLayout->addWidget(dataGroup);
    return page;
}

QWidget *PrefsDialog::createNetworkPage()
{
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setAlignment(Qt::AlignTop);

    auto *proxyGroup = new QGroupBox(tr("Configure Proxy"), page);
    auto *proxyLayout = new QVBoxLayout(proxyGroup);
    noProxyRadio = new QRadioButton(tr("No proxy"), proxyGroup);
    noProxyRadio->setObjectName(QStringLiteral("noProxyRadio"));
    systemProxyRadio = new QRadioButton(tr("Use system proxy settings"), proxyGroup);
    systemProxyRadio->setObjectName(QStringLiteral("systemProxyRadio"));
    manualProxyRadio = new QRadioButton(tr("Manual proxy configuration:"), proxyGroup);
    manualProxyRadio->setObjectName(QStringLiteral("manualProxyRadio"));
    // toggled, unlike clicked, is also emitted for setChecked, so the mode chosen by loadSettings
    // reaches proxyRadioToggled. The three buttons share one parent, which makes them exclude each
    // other.
    for (QRadioButton *radio : {noProxyRadio, systemProxyRadio, manualProxyRadio}) {
        proxyLayout->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, &PrefsDialog::proxyRadioToggled);
    }

    manualProxyPanel = new QWidget(proxyGroup);
    manualProxyPanel->setObjectName(QStringLiteral("manualProxyPanel"));
    auto *panelLayout = new QVBoxLayout(manualProxyPanel);
    panelLayout->setContentsMargins(22, 0, 0, 0);
    proxyTypeCombo = new QComboBox(manualProxyPanel);
    proxyTypeCombo->setObjectName(QStringLiteral("proxyTypeCombo"));
    // The positions carry meaning: loadSettings and accept take index 1 as SOCKS5 and any other as
    // HTTP. Adding or moving an entry means changing both.
    proxyTypeCombo->addItems({tr("HTTP Proxy"), tr("SOCKS5 Proxy")});
    panelLayout->addWidget(proxyTypeCombo);
    auto *hostRow = new QHBoxLayout;
    hostRow->addWidget(new QLabel(QStringLiteral("Hostname:"), manualProxyPanel));
    proxyHostEdit = new QLineEdit(manualProxyPanel);
    proxyHostEdit->setObjectName(QStringLiteral("proxyHostEdit"));
    hostRow->addWidget(proxyHostEdit);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), manualProxyPanel));
    proxyPortSpin = new QSpinBox(manualProxyPanel);
    proxyPortSpin->setObjectName(QStringLiteral("proxyPortSpin"));
    proxyPortSpin->setAlignment(Qt::AlignRight);
    // This is the full range of a 16-bit port, so the cast to quint16 in accept loses nothing.
    proxyPortSpin->setRange(0, 65535);
    proxyPortSpin->setMinimumWidth(proxyPortSpin->sizeHint().width() + 8);
    hostRow->addWidget(proxyPortSpin);
    panelLayout->addLayout(hostRow);
    auto *loginGrid = new QGridLayout;
    loginGrid->addWidget(new QLabel(QStringLiteral("Username:"), manualProxyPanel), 0, 0);
    proxyUserEdit = new QLineEdit(manualProxyPanel);
    proxyUserEdit->setObjectName(QStringLiteral("proxyUserEdit"));
    loginGrid->addWidget(proxyUserEdit, 0, 1);
    loginGrid->addWidget(new QLabel(QStringLiteral("Password:"), manualProxyPanel), 1, 0);
    proxyPasswordEdit = new QLineEdit(manualProxyPanel);
    proxyPasswordEdit->setObjectName(QStringLiteral("proxyPasswordEdit"));
    proxyPasswordEdit->setEchoMode(QLineEdit::Password);
    loginGrid->addWidget(proxyPasswordEdit, 1, 1);
    panelLayout->addLayout(loginGrid);
    // Starts disabled to match the unchecked manual button. When another mode is loaded, that
    // button does not toggle, and nothing else would disable the panel.
    manualProxyPanel->setEnabled(false);
    proxyLayout->addWidget(manualProxyPanel);
    // Measured once all the rows are in; taken earlier, the hint would be too low and the limit
    // would squeeze the rows added afterwards. The limit keeps the group from growing with the
    // page.
    proxyGroup->setMaximumHeight(proxyGroup->sizeHint().height());
    pageLayout->addWidget(proxyGroup);
    pageLayout->addStretch();

    QUrl firewallHelp = WebUrls::instance()->url(WebUrls::FAQ);
    firewallHelp.setFragment(QStringLiteral("firewall"));
    const QString address = firewallHelp.toString();
    // Both values go in with one arg call, which fills the markers in a single pass, so a sequence
    // such as %2F in the address is not mistaken for the second marker. Escaping keeps quotes and
    // ampersands in the address from breaking the href attribute.
    firewallLink = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                  .arg(address.toHtmlEscaped(),
                                       QStringLiteral("How do I configure my network firewall to work with Vidorra?")),
                              page);
    firewallLink->setObjectName(QStringLiteral("firewallLink"));
    firewallLink->setTextFormat(Qt::RichText);
    firewallLink->setOpenExternalLinks(true);
    pageLayout->addWidget(firewallLink);
    return page;
}

QWidget *PrefsDialog::createAdvancedPage()
{
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setAlignment(Qt::AlignTop);
    auto *messagesGroup = new QGroupBox(tr("Messages"), page);
    auto *messagesLayout = new QVBoxLayout(messagesGroup);
    resetMessagesButton = new QPushButton(tr("Reset \"Don't show this again\" Warnings"), messagesGroup);
    resetMessagesButton->setObjectName(QStringLiteral("resetMessagesButton"));
    resetMessagesButton->setMinimumWidth(resetMessagesButton->sizeHint().width() + 16);
    messagesLayout->addWidget(resetMessagesButton, 0, Qt::AlignHCenter);
    connect(resetMessagesButton, &QPushButton::clicked, this, &PrefsDialog::resetDontShowAgainMessages);
    messagesGroup->setMaximumHeight(messagesGroup->sizeHint().height());
    pageLayout->addWidget(messagesGroup);
    return page;
}

void PrefsDialog::loadSettings()
{
    Preferences preferences;
    recordAudioCheck->setChecked(preferences.recordAudio());
    // findText gives -1 for a stored device that is not listed now; the box then keeps the entry
    // it already shows.
    const int device = audioDeviceCombo->findText(preferences.audioDevice(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (device >= 0)
        audioDeviceCombo->setCurrentIndex(device);
    // Worked out after the index is set, as it depends on the entry now current. With recording
    // ticked but no device present, the box still ends up disabled.
    audioDeviceCombo->setEnabled(recordAudioCheck->isChecked()
                                 && !audioDeviceCombo->currentData().value<QAudioDevice>().isNull());
    mouseOverlayCheck->setChecked(preferences.drawMouseOverlay());
    recordPauseHotkey->setKeySequence(preferences.recordPauseHotkey());
    stopHotkey->setKeySequence(preferences.stopHotkey());
    screenshotHotkey->setKeySequence(preferences.screenshotHotkey());
    // A stored path too long to name a folder (the field would cut it at its
    // length limit, and OK store what is left) gives way to the default
    // folder, as an unwritable choice does.
    const QString dataPath = preferences.localDataPath();
    // The absolute form serves only the length test, so that a relative path is measured at its
    // full length; a path that passes is shown as stored.
    localDataEdit->setText(isPathTooLong(QDir(QDir::fromNativeSeparators(dataPath)).absolutePath())
                               ? Preferences::defaultLocalDataPath()
                               : dataPath);
    if (keepLocalCopiesCheck)
        keepLocalCopiesCheck->setChecked(preferences.keepLocalCopies());
    // This button is created with or without Shift, so unlike keepLocalCopiesCheck it needs no
    // null test.
    resetMessagesButton->setEnabled(preferences.hasSuppressedMessages());

    // Checking one button is enough, as the others give way to it. Any value besides the two named
    // modes falls to the system button.
    switch (preferences.networkProxy()) {
    case Preferences::NoProxy:
        noProxyRadio->setChecked(true);
        break;
    case Preferences::ManualProxy:
        manualProxyRadio->setChecked(true);
        break;
    default:
        systemProxyRadio->setChecked(true);
        break;
    }
    // The manual details are loaded whatever the mode, so they are in place if the user switches
    // to manual. A type other than SOCKS5 shows as HTTP.
    const QNetworkProxy proxy = preferences.networkProxySettings();
    proxyTypeCombo->setCurrentIndex(proxy.type() == QNetworkProxy::Socks5Proxy ? 1 : 0);
    proxyHostEdit->setText(proxy.hostName());
    proxyPortSpin->setValue(proxy.port());
    proxyUserEdit->setText(proxy.user());
    proxyPasswordEdit->setText(proxy.password());
}

// Index 2 exists only in the advanced form. QTabWidget ignores an index it does not have, so
// asking for it otherwise leaves the current page as it was.
void PrefsDialog::setCurrentTab(int index)
{
    tabs->setCurrentIndex(index);
}

// The proxy settings are written only where they differ from the stored ones, because that
// difference is also what sets networkProxyChanged.
void PrefsDialog::accept()
{
    Preferences preferences;
    preferences.setVideoResolution(preferences.videoResolution());
    preferences.setRecordAudio(recordAudioCheck->isChecked());
    // "None available" stands for no device at all: the chosen device is
    // kept for when it comes back.
    if (!audioDeviceCombo->currentData().value<QAudioDevice>().isNull())
        preferences.setAudioDevice(audioDeviceCombo->currentText());
    preferences.setDrawMouseOverlay(mouseOverlayCheck->isChecked());
    preferences.setRecordPauseHotkey(recordPauseHotkey->keySequence());
    preferences.setStopHotkey(stopHotkey->keySequence());
    preferences.setScreenshotHotkey(screenshotHotkey->keySequence());
    preferences.setLocalDataPath(localDataEdit->text());
    if (keepLocalCopiesCheck)
        preferences.setKeepLocalCopies(keepLocalCopiesCheck->isChecked());

    // If neither of the first two buttons is checked, the mode is the system proxy, the same
    // fallback as in loadSettings.
    const Preferences::NetworkProxyMode mode = noProxyRadio->isChecked()       ? Preferences::NoProxy
                                               : manualProxyRadio->isChecked() ? Preferences::ManualProxy
                                                                               : Preferences::SystemProxy;
    // The comparison has to come before the write; afterwards the old mode would be gone and the
    // change would go unnoticed.
    if (mode != preferences.networkProxy()) {
        preferences.setNetworkProxy(mode);
        networkProxyChanged = true;
    }
    // Built from the fields even when another mode is chosen, so details entered for manual use
    // are stored as well and count as a change. With 8080 stored and 3128 in the port field, for
    // example, the two proxies compare unequal and the new one is written.
    QNetworkProxy proxy(proxyTypeCombo->currentIndex() == 1 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                        proxyHostEdit->text(), quint16(proxyPortSpin->value()), proxyUserEdit->text(),
                        proxyPasswordEdit->text());
    if (!(proxy == preferences.networkProxySettings())) {
        preferences.setNetworkProxySettings(proxy);
        networkProxyChanged = true;
    }
    // Ends the dialog, so it follows the writes: a caller coming back from exec finds the settings
    // and the flag up to date.
    QDialog::accept();
}

void PrefsDialog::reject()
{
    QDialog::reject();
}

// Finds out by trying, since permission bits alone can mislead, for instance on network shares.
// The random name avoids a clash with an existing folder, and rmdir removes only an empty
// directory. QDir takes an empty path as the current directory; browseForFolder returns before
// calling this with one.
bool PrefsDialog::canCreateSubfolder(const QString &folder)
{
    QDir dir(folder);
    const QString probe = QUuid::createUuid().toString(QUuid::WithBraces);
    if (!dir.exists() || !dir.mkdir(probe))
        return false;
    dir.rmdir(probe);
    return true;
}

// Repeats until a writable folder is picked, the default is accepted or the chooser is cancelled,
// which leaves the field as it was. If /usr/share is refused and the user answers No, the chooser
// opens again at /usr/share. Only the field changes here; the setting itself waits for accept.
void PrefsDialog::browseForFolder()
{
    QString start = QDir::fromNativeSeparators(localDataEdit->text());
    for (;;) {
        const QString chosen = chooseFolder(this, tr("Choose Directory"), start);
        if (chosen.isEmpty())
            return;
        if (folderWritable(chosen)) {
            localDataEdit->setText(QDir::toNativeSeparators(chosen));
            return;
        }
        const QString fallback = Preferences::defaultLocalDataPath();
        // One arg call fills both markers, so a folder name that contains %2 is shown unchanged.
        // No is the default button, so pressing Enter leads back to the chooser instead of taking
        // the other folder.
        const auto answer = QMessageBox::warning(
            this, tr("Local Data Location"),
            tr("The location:\n\"%1\"\nis not writable.\n\nWould you like to save in the\ndefault location:\n\"%2\"\n"
               "instead?")
                .arg(chosen, fallback),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            localDataEdit->setText(fallback);
            return;
        }
        start = chosen;
    }
}

// Only the enabled state follows the tick. The chosen device stays selected while recording is
// off, and accept still stores it.
void PrefsDialog::recordAudioClicked(bool checked)
{
    audioDeviceCombo->setEnabled(checked && !audioDeviceCombo->currentData().value<QAudioDevice>().isNull());
}

// In each entry the first string is the program and the rest are its arguments.
// openSystemRecordSettings calls first() without a check, so no entry may be empty.
QList<QStringList> PrefsDialog::soundSettingsPrograms()
{
    // The sound server's own mixer on its input page first, then the
    // desktops' sound settings.
    return {{QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")},
            {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
            {QStringLiteral("kcmshell6"), QStringLiteral("kcm_pulseaudio")},
            {QStringLiteral("kcmshell5"), QStringLiteral("kcm_pulseaudio")},
            {QStringLiteral("mate-volume-control"), QStringLiteral("--page=input")}};
}

void PrefsDialog::openSystemRecordSettings()
{
    // The first candidate that is installed and starts ends the search. With pavucontrol absent
    // and gnome-control-center present, findExecutable returns an empty string for the first, and
    // the second is started with the single argument "sound".
    for (const QStringList &candidate : soundSettingsPrograms()) {
        const QString program = QStandardPaths::findExecutable(candidate.first());
        if (program.isEmpty())
            continue;
        // Started on its own: the settings stay open beside the dialog.
        if (QProcess::startDetached(program, candidate.mid(1)))
            return;
        // A program that is found but fails to start is logged, and the loop goes on to the next;
        // the message below appears once the list is used up.
        writeToLog(QStringLiteral("Could not start %1").arg(program));
    }
    QMessageBox::information(this, tr("Audio Levels"),
                             tr("No sound settings program was found on this computer.\n\nInstall the PulseAudio "
                                "volume control (pavucontrol) to set the recording levels."));
}

// Greys the box out but leaves its tick, so accept stores the same choice even while no device is
// there.
void PrefsDialog::disableAudioRecording()
{
    recordAudioCheck->setEnabled(false);
}

void PrefsDialog::enableAudioRecording()
{
    recordAudioCheck->setEnabled(true);
}

// Goes straight to Preferences, so Cancel does not undo it. The button is then disabled, as
// loadSettings does when there is nothing to reset.
void PrefsDialog::resetDontShowAgainMessages()
{
    Preferences().resetDontShowAgainMessages();
    resetMessagesButton->setEnabled(false);
}

// Runs for all three buttons. Going from manual to system calls it twice: with false from the
// manual button and with true from the system one. Without the sender test that true could enable
// the panel again. In a direct call sender() is null and nothing happens.
void PrefsDialog::proxyRadioToggled(bool checked)
{
    if (sender() == manualProxyRadio)
        manualProxyPanel->setEnabled(checked);
}
