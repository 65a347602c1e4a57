/*
 * Checks the script parser with a table of texts that each hold one step, and with one text that
 * must be refused.
 */
#include "ScriptStep.h"

#include <gtest/gtest.h>

using HostKit::ScriptStep;

TEST(ScriptStepTest, SplitsLinesIntoActionsAndWords)
{
    const struct {
        const char *name;
        const char *text;
        int line;
        const char *action;
        QStringList arguments;
    } cases[] = {
        {"plain words", "command PartBoxCmd 300", 1, "command", {"PartBoxCmd", "300"}},
        {"quoted blanks", "modal-dialog \"Save As\" 400x300", 1, "modal-dialog", {"Save As", "400x300"}},
        {"escapes in quotes", "type \"say \\\"hi\\\" \\\\ now\"", 1, "type", {"say \"hi\" \\ now"}},
        {"empty quoted word", "set-setting Units \"\"", 1, "set-setting", {"Units", ""}},
        {"comments and blanks skipped", "# a comment\n\n   \nclose-document", 4, "close-document", {}},
        {"tabs and extra blanks", "\tsave-document    out.txt  ", 1, "save-document", {"out.txt"}},
    };
    for (const auto &each : cases) {
        // A new list for each row, because parseScript appends to what it is given.
        QList<ScriptStep> steps;
        QString error;
        ASSERT_TRUE(HostKit::parseScript(QString::fromUtf8(each.text), &steps, &error)) << each.name;
        // Must hold before steps.at(0) is read below, which needs an entry.
        ASSERT_EQ(steps.size(), 1) << each.name;
        EXPECT_EQ(steps.at(0).line, each.line) << each.name;
        EXPECT_EQ(steps.at(0).action, QString::fromUtf8(each.action)) << each.name;
        EXPECT_EQ(steps.at(0).arguments, each.arguments) << each.name;
    }
}

TEST(ScriptStepTest, UnterminatedQuoteNamesTheLine)
{
    QList<ScriptStep> steps;
    QString error;
    // The first line is well formed, so the 2 in the error shows that lines count from one.
    EXPECT_FALSE(HostKit::parseScript(QStringLiteral("new-document\nmodal-dialog \"Options"), &steps, &error));
    EXPECT_EQ(error, QStringLiteral("2: unterminated quote"));
}
