// The save dialog on its own: what it takes from the package, when Upload
// may be pressed, the description's limit and placeholder, and the
// languages list.
#include "ui/preview/SaveRecordingDialogue.h"

#include "testsupport/TestSupport.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Looks up the dialog's widgets once by object name, so a test can act on them as a user would and
// read their state. findChild gives null for a name that doesn't match, so renaming a widget in
// the dialog makes these tests dereference null. The dialog owns the widgets, so a Fields must not
// outlive it.
struct Fields
{
    explicit Fields(SaveRecordingDialogue &dialog)
        : title(dialog.findChild<QLineEdit *>(QStringLiteral("titleEdit")))
        , description(dialog.findChild<QPlainTextEdit *>(QStringLiteral("descriptionEdit")))
        , counter(dialog.findChild<QLabel *>(QStringLiteral("counterLabel")))
        , sharing(dialog.findChild<QComboBox *>(QStringLiteral("sharingCombo")))
        , language(dialog.findChild<QComboBox *>(QStringLiteral("languageCombo")))
        , skill(dialog.findChild<QComboBox *>(QStringLiteral("skillCombo")))
        , category(dialog.findChild<QComboBox *>(QStringLiteral("categoryCombo")))
        , audio(dialog.findChild<QCheckBox *>(QStringLiteral("audioCheck")))
        , keys(dialog.findChild<QCheckBox *>(QStringLiteral("keysCheck")))
        , upload(dialog.findChild<QPushButton *>(QStringLiteral("uploadButton")))
    {
    }
    QLineEdit *title;
    QPlainTextEdit *description;
    QLabel *counter;
    QComboBox *sharing;
    QComboBox *language;
    QComboBox *skill;
    QComboBox *category;
    QCheckBox *audio;
    QCheckBox *keys;
    QPushButton *upload;
};

// Answers the "Anyone" question with the given button while it lives.
class QuestionAnswer
{
public:
    // Create this before the action that raises the question. The message box runs its own event
    // loop inside that action, and only a timer already running can press the button from there.
    explicit QuestionAnswer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            // The cast gives null both when no modal window is up and when the window is not a
            // message box, so such ticks do nothing and the next one tries again.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++asked;
                box->button(answer)->click();
            }
        });
        timer.start(20);
    }
    // Counts the boxes answered, so a test can tell a question asked once from one that never came
    // or came twice.
    int asked = 0;

private:
    // The connection ends with its sender, so destroying the timer also stops the lambda that
    // captured this.
    QTimer timer;
};

} // namespace

TEST(SaveRecordingDialogueTest, TakesThePackagesValuesAndOffersAudioOnlyWithAFile)
{
    QTemporaryDir dir;
    const QString wav = QDir(dir.path()).filePath(QStringLiteral("audio.wav"));
    // Sixty-four zero bytes carry no WAV header, yet the cases below expect audio to be offered
    // for this file.
    ASSERT_TRUE(TestSupport::writeFile(wav, QByteArray(64, '\0')));
    const struct {
        const char *name;
        QString language;
        QString audio;
        // Empty stands for the entry at index 0, which is selected when the package's language
        // code is not in the list.
        QString shownLanguage;
        // False for a missing path and also for a folder: a path that exists is not enough, it has
        // to name a file.
        bool audioOffered;
    } cases[] = {
        {"known language with audio", QStringLiteral("de"), wav, QStringLiteral("de"), true},
        {"unknown language selects Other", QStringLiteral("xx"), wav, QString(), true},
        {"missing audio file", QStringLiteral("en"), QDir(dir.path()).filePath(QStringLiteral("gone.wav")),
         QStringLiteral("en"), false},
        {"audio path naming a folder", QStringLiteral("en"), dir.path(), QStringLiteral("en"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UploadPackage package;
        package.setTitle(QStringLiteral("Housing"));
        package.setLanguage(c.language);
        package.setCategory(QStringLiteral("Design"));
        package.setSkillLevel(QStringLiteral("Expert")); // not a level of the list
        package.setRawAudioPath(c.audio);
        // The package is filled first because the checks below read the widgets straight after
        // construction.
        SaveRecordingDialogue dialog(&package, false, nullptr);
        Fields fields(dialog);
        EXPECT_EQ(fields.title->text(), QStringLiteral("Housing"));
        EXPECT_EQ(dialog.language(), c.shownLanguage);
        EXPECT_EQ(fields.language->currentIndex() == 0, c.shownLanguage.isEmpty());
        EXPECT_EQ(dialog.category(), QStringLiteral("Design"));
        // A level that is not in the list leaves the combo without a selection instead of falling
        // back to its first entry.
        EXPECT_EQ(fields.skill->currentIndex(), -1);
        EXPECT_EQ(fields.sharing->currentIndex(), -1);
        EXPECT_EQ(fields.audio->isEnabled(), c.audioOffered);
        EXPECT_EQ(dialog.includeAudio(), c.audioOffered);
        // Without key strokes there is nothing to include or view.
        EXPECT_FALSE(fields.keys->isEnabled());
        EXPECT_FALSE(dialog.includeKeyEvents());
        // The link is not created at all here, so code looking it up has to expect null.
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("viewEventsLink")), nullptr);
        // The title is set, but no sharing choice has been made, and that alone keeps Upload
        // disabled.
        EXPECT_FALSE(fields.upload->isEnabled());
    }
}

// One dialog goes through all the states, so each block starts from what the previous one left:
// the title typed first is still there when "Anyone" is chosen.
TEST(SaveRecordingDialogueTest, UploadNeedsATitleAndForAnyoneEveryField)
{
    UploadPackage package;
    SaveRecordingDialogue dialog(&package, true, nullptr);
    Fields fields(dialog);
    EXPECT_TRUE(dialog.includeKeyEvents());

    // A link choice needs a title, and spaces are none.
    fields.sharing->setCurrentIndex(0);
    EXPECT_FALSE(fields.upload->isEnabled());
    QTest::keyClicks(fields.title, QStringLiteral("   "));
    EXPECT_FALSE(fields.upload->isEnabled());
    // The keys are added after the three spaces, so the field holds "   Bracket" while title()
    // returns it trimmed.
    QTest::keyClicks(fields.title, QStringLiteral("Bracket"));
    EXPECT_TRUE(fields.upload->isEnabled());
    EXPECT_EQ(dialog.title(), QStringLiteral("Bracket"));
    EXPECT_EQ(dialog.sharing(), int(UploadPackage::unlisted));

    // "Only people I choose" says how sharing works then.
    fields.sharing->setCurrentIndex(1);
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("sharingInfoLabel"))->text().contains(QStringLiteral("share")));

    // "Anyone" asks first; Cancel takes the choice back.
    {
        QuestionAnswer answer(QMessageBox::Cancel);
        fields.sharing->setCurrentIndex(2);
        EXPECT_EQ(answer.asked, 1);
    }
    // Cancel clears the choice and does not return to index 1, which was selected before the
    // question.
    EXPECT_EQ(fields.sharing->currentIndex(), -1);
    EXPECT_FALSE(fields.upload->isEnabled());

    // Yes makes every field required.
    {
        QuestionAnswer answer(QMessageBox::Yes);
        // This asks again only because Cancel left the index at -1: a combo box reports no change
        // when set to the index it already has.
        fields.sharing->setCurrentIndex(2);
        EXPECT_EQ(answer.asked, 1);
    }
    EXPECT_EQ(dialog.sharing(), int(UploadPackage::public_));
    EXPECT_FALSE(fields.upload->isEnabled());
    // Each step fills one more required field, with the category left for last, so Upload has to
    // stay disabled after all three.
    const std::function<void()> steps[] = {
        [&] { fields.description->setPlainText(QStringLiteral("How the bracket is made")); },
        [&] { fields.language->setCurrentIndex(fields.language->findData(QStringLiteral("fr"))); },
        [&] { fields.skill->setCurrentIndex(0); },
    };
    for (const auto &step : steps) {
        step();
        EXPECT_FALSE(fields.upload->isEnabled());
    }
    fields.category->setCurrentIndex(3);
    EXPECT_TRUE(fields.upload->isEnabled());
    EXPECT_EQ(dialog.category(), QStringLiteral("Architecture"));
    EXPECT_EQ(dialog.skillLevel(), QStringLiteral("Beginner"));
    // Clearing the title disables it again.
    fields.title->selectAll();
    QTest::keyClick(fields.title, Qt::Key_Delete);
    EXPECT_FALSE(fields.upload->isEnabled());
}

TEST(SaveRecordingDialogueTest, TheDescriptionKeepsFourThousandCharactersAndItsPlaceholderIsNoText)
{
    UploadPackage package;
    SaveRecordingDialogue dialog(&package, false, nullptr);
    Fields fields(dialog);
    // The hint is shown, not held: nothing of it is saved or uploaded.
    EXPECT_FALSE(fields.description->placeholderText().isEmpty());
    EXPECT_TRUE(fields.description->toPlainText().isEmpty());
    EXPECT_TRUE(dialog.description().isEmpty());
    fields.description->setFocus();
    fields.title->setFocus();
    EXPECT_TRUE(dialog.description().isEmpty());

    const struct {
        const char *name;
        QString text;
        // Characters left in the editor, where a line break is one; the counter takes it as two.
        // "two\nlines" keeps 3 + 1 + 5 = 9 and shows 10. In the last case 2000 letters and 10
        // breaks use 2020 of the 4000, leaving room for 1980 of the 2990 b's: 2000 + 10 + 1980 =
        // 3990 kept.
        int kept;
        QString counter;
    } cases[] = {
        {"short", QStringLiteral("two\nlines"), 9, QStringLiteral("10/4000")},
        {"5000 characters", QString(5000, QLatin1Char('a')), 4000, QStringLiteral("4000/4000")},
        {"line breaks count twice", QString(2000, QLatin1Char('a')) + QString(10, QLatin1Char('\n'))
                                         + QString(2990, QLatin1Char('b')),
         3990, QStringLiteral("4000/4000")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole text, so no case builds on the one before. The cut to the limit must
        // be done when the call returns, as no event loop runs before the checks.
        fields.description->setPlainText(c.text);
        EXPECT_EQ(fields.description->toPlainText().size(), c.kept);
        EXPECT_EQ(fields.counter->text(), c.counter);
    }
}

TEST(SaveRecordingDialogueTest, TheLanguagesListSkipsLinesWithoutTextAndCode)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("languages.txt"));
    // Only German and French have both parts. The others lack a comma, a name or a code, and the
    // French line also checks that spaces and the carriage return are trimmed from the code.
    ASSERT_TRUE(TestSupport::writeFile(file, "German,de\nBroken\n\n,xx\nFrench, fr \r\nDutch,\n"));
    const auto list = SaveRecordingDialogue::languages(file);
    QStringList values;
    for (const auto &entry : list)
        values << entry.second;
    // The empty code and "en" come first although the file names neither; the file's entries
    // follow in their own order.
    EXPECT_EQ(values, (QStringList{QString(), QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")}));

    // Without the file, the built-in list; the resource holds the same.
    const auto builtIn = SaveRecordingDialogue::languages(QDir(dir.path()).filePath(QStringLiteral("none.txt")));
    EXPECT_EQ(builtIn.size(), 15);
    // Compares entries and their order, so a language added to the resource must be added to the
    // built-in list at the same place, and the count above raised.
    EXPECT_EQ(SaveRecordingDialogue::languages(QStringLiteral(":/Tessaline/text/languages.txt")), builtIn);
}
