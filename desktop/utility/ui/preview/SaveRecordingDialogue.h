#pragma once

#include <QDialog>
#include <QString>

class CustomComboBox;
class DescriptionTextEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UploadPackage;

// Collects what an upload needs when the user saves a recording: title,
// description, sharing, language, skill level, sub-category and whether the
// microphone audio and the captured key strokes go with it. Filled from the
// recording's package; changes nothing outside its widgets, the preview
// dialog reads the choices through the getters. GUI thread.
class SaveRecordingDialogue : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaximumTitleLength = 100;
    static constexpr int MaximumDescriptionLength = 4000;

    SaveRecordingDialogue(UploadPackage *package, bool hasKeyEvents, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;
    QString language() const;
    QString category() const;
    QString skillLevel() const;
    int sharing() const;
    bool includeAudio() const;
    bool includeKeyEvents() const;

    // The language list: "Other" and "English", then the lines of the
    // resource "languages.txt" ("Text,code"; lines without both fields are
    // skipped), or a built-in list when that file cannot be read. Pairs of
    // shown text and value.
    static QList<QPair<QString, QString>> languages(const QString &fileName);

signals:
    void viewKeyEvents();

public slots:
    void textChanged();
    void indexChanged();
    void onTextChanged();
    void onOptionsIndexChanged();
    void onDescriptionTextFieldInFocus(bool in);

private:
    void buildUi(bool hasKeyEvents);
    void fillFromPackage(UploadPackage *package);
    void updateUploadButton();
    void updateRequiredLabels(int sharingIndex);
    bool titleIsSet() const;

    QLineEdit *titleEdit = nullptr;
    DescriptionTextEdit *descriptionEdit = nullptr;
    QLabel *descriptionLabel = nullptr;
    QLabel *counterLabel = nullptr;
    CustomComboBox *sharingCombo = nullptr;
    CustomComboBox *languageCombo = nullptr;
    CustomComboBox *categoryCombo = nullptr;
    CustomComboBox *skillCombo = nullptr;
    QLabel *languageLabel = nullptr;
    QLabel *skillLabel = nullptr;
    QLabel *categoryLabel = nullptr;
    QLabel *sharingInfoLabel = nullptr;
    QCheckBox *audioCheck = nullptr;
    QCheckBox *keysCheck = nullptr;
    QPushButton *uploadButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
