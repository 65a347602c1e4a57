#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class AudioDeviceComboBox;
class HotkeyWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// The recorder's modal settings dialog: audio recording and its input device,
// the mouse visualisation, the three global hot keys, the local data folder,
// the network proxy and, with Shift held while it opens, the keep-local-copies
// flag and the reset of the "don't show this again" choices. Nothing is
// written before OK (the reset acts at once); the proxy password goes to the
// settings sealed, through Preferences. The caller unregisters the hot keys
// while it is open (the rows' availability probe would see them) and reads
// networkProxyChanged after exec. GUI thread only.
class PrefsDialog : public QDialog
{
    Q_OBJECT

public:
    enum Tab { CaptureTab = 0, NetworkTab = 1, AdvancedTab = 2 };

    // Whether Shift is held is read from the application's keyboard state.
    explicit PrefsDialog(QWidget *parent = nullptr);
    // heldModifiers stands for the keyboard state at construction.
    PrefsDialog(QWidget *parent, Qt::KeyboardModifiers heldModifiers);

    // Set by accept when the proxy mode or the manual settings changed.
    bool networkProxyChanged = false;

    // Whether a folder takes the recordings: by default a sub-folder with a
    // fresh unique name can be made (and is removed again). Replaceable, as
    // for a user to whom every folder is writable.
    using FolderCheck = std::function<bool(const QString &folder)>;
    void setFolderWritableCheck(FolderCheck check) { folderWritable = std::move(check); }
    static bool canCreateSubfolder(const QString &folder);

    // The folder chooser (the toolkit's by default); empty when cancelled.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder = std::move(chooser); }

    // The programs tried, in order, for the sound settings: each entry a
    // program name and its arguments.
    static QList<QStringList> soundSettingsPrograms();

public slots:
    void setCurrentTab(int index);
    void accept() override;
    void reject() override;

private slots:
    void browseForFolder();
    void recordAudioClicked(bool checked);
    void openSystemRecordSettings();
    void disableAudioRecording();
    void enableAudioRecording();
    void resetDontShowAgainMessages();
    void proxyRadioToggled(bool checked);

private:
    QWidget *createCapturePage();
    QWidget *createNetworkPage();
    QWidget *createAdvancedPage();
    void loadSettings();

    bool advanced = false;
    FolderCheck folderWritable;
    FolderChooser chooseFolder;

    QTabWidget *tabs = nullptr;
    QCheckBox *recordAudioCheck = nullptr;
    AudioDeviceComboBox *audioDeviceCombo = nullptr;
    QPushButton *audioLevelsButton = nullptr;
    QCheckBox *mouseOverlayCheck = nullptr;
    HotkeyWidget *recordPauseHotkey = nullptr;
    HotkeyWidget *stopHotkey = nullptr;
    HotkeyWidget *screenshotHotkey = nullptr;
    QLineEdit *localDataEdit = nullptr;
    QPushButton *browseButton = nullptr;
    // Only with Shift held at construction.
    QCheckBox *keepLocalCopiesCheck = nullptr;
    QRadioButton *noProxyRadio = nullptr;
    QRadioButton *systemProxyRadio = nullptr;
    QRadioButton *manualProxyRadio = nullptr;
    QWidget *manualProxyPanel = nullptr;
    QComboBox *proxyTypeCombo = nullptr;
    QLineEdit *proxyHostEdit = nullptr;
    QSpinBox *proxyPortSpin = nullptr;
    QLineEdit *proxyUserEdit = nullptr;
    QLineEdit *proxyPasswordEdit = nullptr;
    QLabel *firewallLink = nullptr;
    QWidget *advancedPage = nullptr;
    QPushButton *resetMessagesButton = nullptr;
};
