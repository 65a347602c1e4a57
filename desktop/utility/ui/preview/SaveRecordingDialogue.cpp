/*
 * Builds the form shown before an upload, prefills it from the recording's package and decides
 * when Upload may be pressed. The constructor builds the widgets, fills them and only then
 * connects the change signals, so filling runs none of the slots. From then on the Upload button's
 * enabled flag is the state the slots share: with a non-public sharing choice a title is enough,
 * with the public one every field is needed, and with no choice it stays off. The getters read the
 * widgets directly, so the answers are there as long as the dialog object lives.
 */
#include "ui/preview/SaveRecordingDialogue.h"

#include "resources/OverlayResources.h"
#include "ui/preview/CustomComboBox.h"
#include "ui/preview/DescriptionTextEdit.h"
#include "upload/UploadPackage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

const QString HeaderStyle = QStringLiteral(
    "QLabel {font-family: 'FrutigerNextPro', Arial, sans-serif;font-size: 16px;font-weight: bold;color: #000000;}");
const QString FieldLabelStyle = QStringLiteral(
    "QLabel {font-family: 'FrutigerNextPro', Arial, sans-serif;font-size: 13px;font-weight: bold;"
    "background: transparent;}");
const QString SharingInfoStyle = QStringLiteral(
    "QLabel {font-family: 'FrutigerNextPro', Arial, sans-serif;font-size: 11px;font-weight: normal;color: #666;}");

// The index of "Anyone", the choice that makes every field required.
constexpr int PublicSharingIndex = 2;

// Compares the stored value, not the shown text, which may be translated. Gives the first match or
// -1; passed on to setCurrentIndex(), -1 leaves the combo with nothing selected.
int selectByValue(CustomComboBox *combo, const QString &value)
{
    for (int index = 0; index < combo->count(); ++index) {
        if (combo->itemData(index, Qt::UserRole).toString() == value)
            return index;
    }
    return -1;
}

} // namespace

QList<QPair<QString, QString>> SaveRecordingDialogue::languages(const QString &fileName)
{
    // "Other" comes first, and fillFromPackage() relies on that: index 0 is its fallback for a
    // language it does not find.
    QList<QPair<QString, QString>> list{{tr("Other"), QString()}, {tr("English"), QStringLiteral("en")}};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const char *const builtIn[][2] = {
            {QT_TR_NOOP("Portuguese"), "pt"}, {QT_TR_NOOP("Czech"), "cs"},
            {QT_TR_NOOP("French"), "fr"}, {QT_TR_NOOP("German"), "de"},
            {QT_TR_NOOP("Hungarian"), "hu"}, {QT_TR_NOOP("Italian"), "it"},
            {QT_TR_NOOP("Japanese"), "ja"}, {QT_TR_NOOP("Korean"), "ko"},
            {QT_TR_NOOP("Polish"), "pl"}, {QT_TR_NOOP("Russian"), "ru"},
            {QT_TR_NOOP("Chinese (Simplified)"), "zh-Hans"}, {QT_TR_NOOP("Chinese (Traditional)"), "zh-Hant"},
            {QT_TR_NOOP("Spanish"), "es"},
        };
        for (const auto &entry : builtIn)
            list.append({tr(entry[0]), QString::fromLatin1(entry[1])});
        return list;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        // "French, fr" gives the text "French" and the value "fr"; fields after the second are
        // ignored, so a text cannot itself hold a comma.
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        // A line without a text and a value names no language.
        if (fields.size() < 2 || fields.at(0).trimmed().isEmpty() || fields.at(1).trimmed().isEmpty())
            continue;
        list.append({tr(fields.at(0).trimmed().toUtf8().constData()), fields.at(1).trimmed()});
    }
    return list;
}

SaveRecordingDialogue::SaveRecordingDialogue(UploadPackage *package, bool hasKeyEvents, QWidget *parent)
    : QDialog(parent)
{
    // Comes before buildUi(), which takes the header icon and the language list from resource
    // paths.
    initOverlayResources();
    setWindowTitle(tr("Vidorra"));
    buildUi(hasKeyEvents);
    fillFromPackage(package);

    // Connected after the filling: restoring a public choice from the package must not bring up
    // indexChanged()'s question. textEdited, unlike textChanged, fires for the user's typing and
    // not for setText().
    connect(titleEdit, &QLineEdit::textEdited, this, &SaveRecordingDialogue::textChanged);
    connect(descriptionEdit, &QPlainTextEdit::textChanged, this, &SaveRecordingDialogue::onTextChanged);
    connect(descriptionEdit, &DescriptionTextEdit::focusIn, this, &SaveRecordingDialogue::onDescriptionTextFieldInFocus);
    connect(sharingCombo, &QComboBox::currentIndexChanged, this, &SaveRecordingDialogue::indexChanged);
    for (CustomComboBox *combo : {languageCombo, skillCombo, categoryCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, &SaveRecordingDialogue::onOptionsIndexChanged);
}

void SaveRecordingDialogue::buildUi(bool hasKeyEvents)
{
    auto fieldLabel = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setStyleSheet(FieldLabelStyle);
        return label;
    };

    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/Tessaline/icons/glyph-details-128.png"))
                        .scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedWidth(25);
    auto *header = new QLabel(tr("Vidorra Details"), this);
    header->setStyleSheet(HeaderStyle);

    titleEdit = new QLineEdit(this);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setMaxLength(MaximumTitleLength);

    sharingCombo = new CustomComboBox(this);
    sharingCombo->setObjectName(QStringLiteral("sharingCombo"));
    // The order matters: updateRequiredLabels(), textChanged() and indexChanged() test for
    // positions 0, 1 and PublicSharingIndex, while sharing() returns the enum value kept as item
    // data. A new choice has to fit both.
    sharingCombo->addItem(tr("Only people with this link"), int(UploadPackage::unlisted));
    sharingCombo->addItem(tr("Only people I choose"), int(UploadPackage::private_));
    sharingCombo->addItem(tr("Anyone"), int(UploadPackage::public_));
    sharingCombo->setMinimumContentsLength(14);
    // The first addItem() selected entry 0 by itself; clearing that makes the user choose who may
    // see the recording.
    sharingCombo->setCurrentIndex(-1);
    sharingInfoLabel = new QLabel(this);
    sharingInfoLabel->setObjectName(QStringLiteral("sharingInfoLabel"));
    sharingInfoLabel->setStyleSheet(SharingInfoStyle);

    descriptionLabel = fieldLabel(tr("Description"));
    descriptionEdit = new DescriptionTextEdit(this);
    descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    // A placeholder text, never the edit's content: it can neither be saved
    // nor uploaded as a description.
    descriptionEdit->setPlaceholderText(tr("Briefly describe what your Vidorra is about."));
    QPalette palette = descriptionEdit->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#666")));
    descriptionEdit->setPalette(palette);
    descriptionEdit->setMinimumWidth(400);
    descriptionEdit->setFixedHeight(8 * descriptionEdit->fontMetrics().lineSpacing() + 12);
    descriptionEdit->setTabChangesFocus(true);
    // The limit is spelled out here and in onTextChanged(), so a change of
    // MaximumDescriptionLength has to reach these texts too.
    counterLabel = new QLabel(tr("0/4000"), this);
    counterLabel->setObjectName(QStringLiteral("counterLabel"));

    languageLabel = new QLabel(tr("Language"), this);
    languageCombo = new CustomComboBox(this);
    languageCombo->setObjectName(QStringLiteral("languageCombo"));
    for (const auto &[text, value] : languages(QStringLiteral(":/Tessaline/text/languages.txt")))
        languageCombo->addItem(text, value);
    languageCombo->setMaxVisibleItems(languageCombo->count());
    skillLabel = new QLabel(tr("Skill Level"), this);
    skillCombo = new CustomComboBox(this);
    skillCombo->setObjectName(QStringLiteral("skillCombo"));
    // Shown translated, stored in English, so that skillLevel() returns the same value whatever
    // the interface language; the categories below work the same way.
    for (const char *level : {QT_TR_NOOP("Beginner"), QT_TR_NOOP("Intermediate"), QT_TR_NOOP("Advanced")})
        skillCombo->addItem(tr(level), QString::fromLatin1(level));
    skillCombo->setCurrentIndex(-1);
    categoryLabel = new QLabel(tr("Sub Category"), this);
    categoryCombo = new CustomComboBox(this);
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    for (const char *category :
         {QT_TR_NOOP("2D Drafting"), QT_TR_NOOP("3D Modeling"), QT_TR_NOOP("Analysis"), QT_TR_NOOP("Architecture"),
          QT_TR_NOOP("Quorvane Summit"), QT_TR_NOOP("Bug Reports"), QT_TR_NOOP("CAD Management"),
          QT_TR_NOOP("Civil Infrastructure"), QT_TR_NOOP("Collaboration"), QT_TR_NOOP("Construction"),
          QT_TR_NOOP("Design"), QT_TR_NOOP("Engineering"), QT_TR_NOOP("Manufacturing"), QT_TR_NOOP("MEP Modeling"),
          QT_TR_NOOP("Presentation"), QT_TR_NOOP("Process Plants"), QT_TR_NOOP("Structural Modeling"),
          QT_TR_NOOP("Troubleshooting"), QT_TR_NOOP("Visualization")})
        categoryCombo->addItem(tr(category), QString::fromLatin1(category));
    categoryCombo->setMaxVisibleItems(categoryCombo->count());
    categoryCombo->setCurrentIndex(-1);

    audioCheck = new QCheckBox(tr("Include audio recorded from microphone"), this);
    audioCheck->setObjectName(QStringLiteral("audioCheck"));
    keysCheck = new QCheckBox(tr("Include captured keyboard events"), this);
    keysCheck->setObjectName(QStringLiteral("keysCheck"));
    QLabel *viewLink = nullptr;
    // Without key events the box stays unchecked and disabled, so includeKeyEvents() is false, and
    // viewLink stays null, which the layout below checks before adding it.
    if (hasKeyEvents) {
        keysCheck->setChecked(true);
        viewLink = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr("(view events)")), this);
        viewLink->setObjectName(QStringLiteral("viewEventsLink"));
        viewLink->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(viewLink, &QLabel::linkActivated, this, &SaveRecordingDialogue::viewKeyEvents);
    } else {
        keysCheck->setEnabled(false);
    }

    auto *buttons = new QDialogButtonBox(this);
    uploadButton = buttons->addButton(tr("Upload"), QDialogButtonBox::AcceptRole);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    uploadButton->setEnabled(false);
    uploadButton->setDefault(true);
    cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Arrangement, top to bottom.
    auto *main = new QVBoxLayout(this);
    // Holds the dialog at its size hint, so it follows when the sharing note below appears or goes
    // and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->addSpacing(5);
    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(icon);
    headerRow->addWidget(header);
    headerRow->addStretch();
    main->addLayout(headerRow);
    main->addSpacing(20);

    auto *titleRow = new QGridLayout;
    titleRow->addWidget(fieldLabel(tr("Title:*")), 0, 0, Qt::AlignTop);
    titleRow->addWidget(titleEdit, 1, 0, Qt::AlignTop);
    titleRow->addWidget(fieldLabel(tr("Share with*")), 0, 1, Qt::AlignTop);
    titleRow->addWidget(sharingCombo, 1, 1, Qt::AlignTop);
    titleRow->addWidget(sharingInfoLabel, 2, 1, Qt::AlignBottom);
    main->addLayout(titleRow);
    main->addSpacing(10);

    main->addWidget(descriptionLabel);
    main->addWidget(descriptionEdit);
    main->addWidget(counterLabel, 0, Qt::AlignLeft);
    main->addSpacing(15);

    auto *options = new QGridLayout;
    options->addWidget(languageLabel, 0, 0);
    options->addWidget(languageCombo, 1, 0);
    options->addWidget(skillLabel, 0, 1);
    options->addWidget(skillCombo, 1, 1);
    options->addWidget(categoryLabel, 0, 2);
    options->addWidget(categoryCombo, 1, 2);
    main->addLayout(options);
    main->addSpacing(10);

    main->addWidget(audioCheck);
    auto *keysRow = new QHBoxLayout;
    keysRow->addWidget(keysCheck);
    if (viewLink)
        keysRow->addWidget(viewLink);
    keysRow->addStretch();
    main->addLayout(keysRow);
    main->addSpacing(10);
    main->addWidget(new QLabel(tr("*Required"), this));
    main->addSpacing(10);
    main->addWidget(buttons);
}

// Runs before the change signals are connected, so it calls updateRequiredLabels() and
// updateUploadButton() itself. Without a package the title, description and sharing stay empty,
// and Upload therefore disabled.
void SaveRecordingDialogue::fillFromPackage(UploadPackage *package)
{
    if (!package) {
        audioCheck->setEnabled(false);
        languageCombo->setCurrentIndex(0);
        return;
    }
    titleEdit->setText(package->title());
    descriptionEdit->setPlainText(package->description());
    const int language = selectByValue(languageCombo, package->language());
    // An unknown language falls back to "Other" at index 0, whereas an unknown category or skill
    // level is left unselected, which a public upload does not accept.
    languageCombo->setCurrentIndex(language >= 0 ? language : 0);
    categoryCombo->setCurrentIndex(selectByValue(categoryCombo, package->category()));
    skillCombo->setCurrentIndex(selectByValue(skillCombo, package->skillLevel()));
    // The last sharing choice, when the user made one; nothing otherwise.
    for (int index = 0; index < sharingCombo->count(); ++index) {
        if (sharingCombo->itemData(index).toInt() == int(package->sharingOption())) {
            sharingCombo->setCurrentIndex(index);
            updateRequiredLabels(index);
            // The two non-public choices need a title and nothing more; updateUploadButton()
            // returns at once for them, so they are handled here.
            if (titleIsSet() && index != PublicSharingIndex)
                uploadButton->setEnabled(true);
            updateUploadButton();
        }
    }
    const QFileInfo audio(package->rawAudioPath());
    // The package may name an audio file that is not there. Then the box is disabled and
    // unchecked, so includeAudio() is false.
    const bool hasAudio = !package->rawAudioPath().isEmpty() && audio.isFile();
    audioCheck->setEnabled(hasAudio);
    audioCheck->setChecked(hasAudio);
}

QString SaveRecordingDialogue::title() const
{
    // Trimmed as in titleIsSet(), so a title that let Upload be pressed is not empty here.
    return titleEdit->text().trimmed();
}

QString SaveRecordingDialogue::description() const
{
    // Text filled in from the package did not pass through onTextChanged(), so the limit is
    // applied here as well. This cut counts a line break once.
    return descriptionEdit->toPlainText().left(MaximumDescriptionLength);
}

QString SaveRecordingDialogue::language() const
{
    return languageCombo->currentItemData().toString();
}

QString SaveRecordingDialogue::category() const
{
    return categoryCombo->currentItemData().toString();
}

QString SaveRecordingDialogue::skillLevel() const
{
    return skillCombo->currentItemData().toString();
}

int SaveRecordingDialogue::sharing() const
{
    // With nothing selected the item data is invalid and toInt() gives 0, so the result means
    // something only once a choice was made, as it is whenever Upload can be pressed.
    return sharingCombo->currentItemData().toInt();
}

bool SaveRecordingDialogue::includeAudio() const
{
    return audioCheck->isChecked();
}

bool SaveRecordingDialogue::includeKeyEvents() const
{
    return keysCheck->isChecked();
}

bool SaveRecordingDialogue::titleIsSet() const
{
    return !titleEdit->text().trimmed().isEmpty();
}

// Decides for the public choice alone, where the title, the description and the three lists must
// all be filled; a description of blanks does not count. For other choices, or none, the button
// keeps the state that textChanged() or indexChanged() gave it.
void SaveRecordingDialogue::updateUploadButton()
{
    if (sharingCombo->currentIndex() != PublicSharingIndex)
        return;
    uploadButton->setEnabled(titleIsSet() && !descriptionEdit->toPlainText().trimmed().isEmpty()
                             && languageCombo->currentIndex() >= 0 && skillCombo->currentIndex() >= 0
                             && categoryCombo->currentIndex() >= 0);
}

void SaveRecordingDialogue::textChanged()
{
    if (!titleIsSet()) {
        uploadButton->setEnabled(false);
        return;
    }
    // Positions 0 and 1 need just the title. With no sharing choice, -1, none of the branches
    // applies and the button stays disabled.
    const int index = sharingCombo->currentIndex();
    if (index == 0 || index == 1)
        uploadButton->setEnabled(true);
    else if (index == PublicSharingIndex)
        updateUploadButton();
}

void SaveRecordingDialogue::onOptionsIndexChanged()
{
    updateUploadButton();
}

void SaveRecordingDialogue::updateRequiredLabels(int sharingIndex)
{
    const bool required = sharingIndex == PublicSharingIndex;
    descriptionLabel->setText(required ? tr("Description*") : tr("Description"));
    languageLabel->setText(required ? tr("Language*") : tr("Language"));
    skillLabel->setText(required ? tr("Skill Level*") : tr("Skill Level"));
    categoryLabel->setText(required ? tr("Sub Category*") : tr("Sub Category"));
    sharingInfoLabel->setText(sharingIndex == 1 ? tr("After your Vidorra is uploaded, \nyou can share it with the "
                                                     "email \naddresses or Quorvane user IDs that \nyou specify")
                                                : QString());
}

// The labels and the button are set first, then a public choice must be confirmed. Should the user
// decline, the choice is cleared, and that runs this slot a second time with -1, which takes the
// asterisks away and disables Upload.
void SaveRecordingDialogue::indexChanged()
{
    const int index = sharingCombo->currentIndex();
    updateRequiredLabels(index);
    updateUploadButton();
    if (index < 0) {
        uploadButton->setEnabled(false);
        return;
    }
    if (titleIsSet() && (index == 0 || index == 1))
        uploadButton->setEnabled(true);
    if (index != PublicSharingIndex)
        return;
    QMessageBox question(QMessageBox::Information, tr("Allow everyone to view your Vidorra?"),
                         tr("Your Vidorra will be displayed \non your profile. A descriptive title \nhelps other "
                            "users find it. Proceed?"),
                         QMessageBox::Yes | QMessageBox::Cancel, this);
    // Enter, like Escape, declines unless the user moves to Yes first.
    question.setDefaultButton(QMessageBox::Cancel);
    if (question.exec() != QMessageBox::Yes) {
        sharingCombo->setCurrentIndex(-1);
        uploadButton->setEnabled(false);
    }
}

void SaveRecordingDialogue::onTextChanged()
{
    const QString text = descriptionEdit->toPlainText();
    // Blocks are the paragraphs between line breaks, so blocks - 1 is the number of breaks: "ab"
    // and "cd" on two lines make 5 characters, 2 blocks and a count of 6.
    const int blocks = descriptionEdit->blockCount();
    // Each line break counts twice, as it will in the uploaded text.
    const int count = int(text.size()) + (blocks - 1);
    if (count > MaximumDescriptionLength) {
        // setPlainText() emits textChanged, which would call this slot again from inside itself.
        const QSignalBlocker blocker(descriptionEdit);
        // The breaks' extra share comes off the limit: 3999 characters on 3 lines count 4001 and
        // are cut to 3998.
        descriptionEdit->setPlainText(text.left(MaximumDescriptionLength - (blocks - 1)));
        descriptionEdit->moveCursor(QTextCursor::End);
        // Counted afresh, since the cut may have taken a line break with it: 3998 characters now
        // on 2 lines count 3999, not 4000.
        const int kept = int(descriptionEdit->toPlainText().size()) + (descriptionEdit->blockCount() - 1);
        counterLabel->setText(tr("%1/4000").arg(kept));
        updateUploadButton();
        return;
    }
    counterLabel->setText(tr("%1/4000").arg(count));
    updateUploadButton();
}

void SaveRecordingDialogue::onDescriptionTextFieldInFocus(bool)
{
    // The placeholder is the edit's own placeholder text, shown while the
    // description is empty: a change of focus only calls for a fresh look at
    // what Upload needs.
    updateUploadButton();
}
