#pragma once

#include <QKeySequence>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

// The editor row of one global hot key in the preferences: Ctrl, Shift and
// Alt boxes, a key (F1 to F12, A to Z or none) and a warning icon that shows
// when another live row holds the same combination or the window system will
// not grant it. GUI thread only.
class HotkeyWidget : public QWidget
{
    Q_OBJECT

public:
    HotkeyWidget(const QString &caption, QWidget *parent = nullptr);
    ~HotkeyWidget() override;

    // Empty when the key is "None", whatever the boxes say.
    QKeySequence keySequence() const;
    // Loads a stored combination; one that is not a single F1-F12 or A-Z key
    // shows "None". Boxes are only ever checked here, never cleared.
    void setKeySequence(const QKeySequence &keys);

    // The duplicate check, and only when it passes the availability check;
    // the warning shows the first failure.
    bool validate();
    bool checkDuplicate();
    bool checkAvailable();

    // The warning's state, for the dialog and the tests.
    bool isWarningShown() const;
    QString warningText() const;

public slots:
    void keyIndexChanged(int index);
    void modifierClicked();

private:
    void enableModifiers(bool enable);
    void showWarning(const QString &reason);
    void hideWarning();

    QLabel *caption = nullptr;
    QCheckBox *ctrlBox = nullptr;
    QCheckBox *shiftBox = nullptr;
    QCheckBox *altBox = nullptr;
    QComboBox *keyCombo = nullptr;
    QLabel *warning = nullptr;
};
