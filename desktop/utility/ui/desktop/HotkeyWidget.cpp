/*
 * Converts between three modifier boxes plus a key list and a QKeySequence, and checks the result
 * after each change. User edits reach validate through modifierClicked and keyIndexChanged, while
 * setKeySequence calls it directly. The duplicate check reads the shared list of live rows, and
 * only then is Hotkeys asked whether the window system would grant the combination. A row joins
 * that list at the end of its constructor and leaves it in its destructor, so the list never holds
 * a deleted row.
 */
#include "ui/desktop/HotkeyWidget.h"

#include "capture/KeyboardModifierName.h"
#include "ui/desktop/Hotkeys.h"
#include "resources/OverlayResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>

namespace {

// Every live row, in the order they were made; the duplicate check compares
// against them.
QList<HotkeyWidget *> &liveWidgets()
{
    // Built on first use, so it exists before the first row adds itself.
    static QList<HotkeyWidget *> widgets;
    return widgets;
}

// Index 0 is "None", so F1 to F12 take 1 to 12 and A to Z take 13 to 38. keySequence and
// setKeySequence rely on the constructor filling the list in this order.
constexpr int firstFunctionKeyIndex = 1;  // "F1"
constexpr int functionKeyCount = 12;
constexpr int firstLetterIndex = firstFunctionKeyIndex + functionKeyCount; // "A"
constexpr int letterCount = 26;

} // namespace

HotkeyWidget::HotkeyWidget(const QString &captionText, QWidget *parent) : QWidget(parent)
{
    initOverlayResources();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    caption = new QLabel(captionText);
    const QString boxText = QStringLiteral("%1 +");
    ctrlBox = new QCheckBox(boxText.arg(keyboardModifierName(Qt::ControlModifier)));
    shiftBox = new QCheckBox(boxText.arg(keyboardModifierName(Qt::ShiftModifier)));
    altBox = new QCheckBox(boxText.arg(keyboardModifierName(Qt::AltModifier)));

    keyCombo = new QComboBox;
    keyCombo->addItem(tr("None"));
    for (int number = 1; number <= functionKeyCount; ++number)
        keyCombo->addItem(QStringLiteral("F%1").arg(number));
    for (int letter = 0; letter < letterCount; ++letter)
        keyCombo->addItem(QString(QChar(u'A' + letter)));

    warning = new QLabel;
    warning->setPixmap(QPixmap(QStringLiteral(":/Tessaline/icons/warning24x24.png")));
    warning->hide();

    row->addWidget(caption);
    row->addStretch();
    row->addWidget(ctrlBox);
    row->addWidget(shiftBox);
    row->addWidget(altBox);
    row->addWidget(keyCombo);
    row->addWidget(warning);

    // clicked follows a user's click but not setChecked, so setKeySequence can check boxes without
    // a validation for each one.
    for (QCheckBox *box : {ctrlBox, shiftBox, altBox})
        connect(box, &QCheckBox::clicked, this, &HotkeyWidget::modifierClicked);
    // Connected after the list is filled, because the first addItem already changes the current
    // index from -1 to 0.
    connect(keyCombo, &QComboBox::currentIndexChanged, this, &HotkeyWidget::keyIndexChanged);

    // Until a key is chosen the modifiers mean nothing.
    enableModifiers(false);
    liveWidgets().append(this);
}

HotkeyWidget::~HotkeyWidget()
{
    liveWidgets().removeOne(this);
}

QKeySequence HotkeyWidget::keySequence() const
{
    // Index 15, for example, lies in the letter range and gives Key_A + (15 - 13), which is Key_C.
    const int index = keyCombo->currentIndex();
    int key = 0;
    if (index >= firstFunctionKeyIndex && index < firstLetterIndex)
        key = Qt::Key_F1 + (index - firstFunctionKeyIndex);
    else if (index >= firstLetterIndex && index < firstLetterIndex + letterCount)
        key = Qt::Key_A + (index - firstLetterIndex);
    else
        return QKeySequence();
    Qt::KeyboardModifiers modifiers;
    if (ctrlBox->isChecked())
        modifiers |= Qt::ControlModifier;
    if (shiftBox->isChecked())
        modifiers |= Qt::ShiftModifier;
    if (altBox->isChecked())
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

void HotkeyWidget::setKeySequence(const QKeySequence &keys)
{
    // An empty sequence or one of several chords keeps the default combination, whose key lies
    // outside both ranges below and so ends at index 0.
    QKeyCombination combination;
    if (keys.count() == 1)
        combination = keys[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        ctrlBox->setChecked(true);
    if (modifiers & Qt::ShiftModifier)
        shiftBox->setChecked(true);
    if (modifiers & Qt::AltModifier)
        altBox->setChecked(true);

    const int key = combination.key();
    int index = 0;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        index = firstFunctionKeyIndex + (key - Qt::Key_F1);
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        index = firstLetterIndex + (key - Qt::Key_A);
    {
        // One validation below, not a second one from the index signal.
        const QSignalBlocker blocker(keyCombo);
        keyCombo->setCurrentIndex(index);
    }
    // With its signal blocked, the list does not call keyIndexChanged, so both of that slot's
    // steps are done here.
    enableModifiers(index != 0);
    validate();
}

void HotkeyWidget::keyIndexChanged(int index)
{
    enableModifiers(index != 0);
    validate();
}

void HotkeyWidget::modifierClicked()
{
    validate();
}

bool HotkeyWidget::validate()
{
    // The order matters: checkAvailable hides the warning when it succeeds, which would wipe out a
    // duplicate warning if it ran after a failed checkDuplicate.
    return checkDuplicate() && checkAvailable();
}

bool HotkeyWidget::checkDuplicate()
{
    const QKeySequence keys = keySequence();
    if (keys.isEmpty()) {
        hideWarning();
        return true;
    }
    // Rows set to "None" never match, since keys is not empty here. Only this row's warning
    // changes, not that of the row it collides with.
    for (const HotkeyWidget *other : std::as_const(liveWidgets())) {
        if (other != this && other->keySequence() == keys) {
            showWarning(tr("This is a duplicate hotkey; please choose a different one."));
            return false;
        }
    }
    hideWarning();
    return true;
}

bool HotkeyWidget::checkAvailable()
{
    const QKeySequence keys = keySequence();
    if (keys.isEmpty())
        return true;
    Hotkeys::instance();
    if (Hotkeys::isHotkeyAvailable(keys, this)) {
        hideWarning();
        return true;
    }
    showWarning(tr("This hotkey is not available; it may be in use by another program."));
    return false;
}

bool HotkeyWidget::isWarningShown() const
{
    // isHidden reflects the explicit show and hide calls, so the answer is right even while the
    // dialog itself is not on screen.
    return !warning->isHidden();
}

QString HotkeyWidget::warningText() const
{
    return warning->toolTip();
}

void HotkeyWidget::enableModifiers(bool enable)
{
    for (QCheckBox *box : {ctrlBox, shiftBox, altBox})
        box->setEnabled(enable);
}

void HotkeyWidget::showWarning(const QString &reason)
{
    warning->setToolTip(reason);
    warning->show();
}

void HotkeyWidget::hideWarning()
{
    // The tooltip stays, so warningText keeps returning the last reason; isWarningShown tells
    // whether it still applies.
    warning->hide();
}
