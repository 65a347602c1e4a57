// The About dialog: its texts, the legal notice from the resources and the
// homepage address made from the installation's setting.
#include "ui/dialogs/AboutBox.h"

#include "core/ApplicationSettings.h"
#include "core/BuildInfo.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

TEST(AboutBoxTest, ShowsVersionBuildAndLegalNotice)
{
    // The box is built but never shown, so everything below is read from its state after
    // construction.
    AboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Quorvane Vidorra"));
    EXPECT_FALSE(box.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(box.size(), QSize(512, 256));

    // Labels are gathered by type, not by name, so their order and number do not matter to the
    // checks.
    QStringList texts;
    for (const QLabel *label : box.findChildren<QLabel *>())
        texts << label->text();
    // Compares a label's whole text, markup included; on failure all texts found are printed,
    // joined by bars.
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Version 3.6 (Vidorra Recorder)</b> / Build %1").arg(BuildInfo::buildText())))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("<h3>Vidorra Recorder</h3>")));

    const auto *legal = box.findChild<QPlainTextEdit *>();
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->isReadOnly());
    // isHidden, not isVisible: in a box that was never shown, isVisible is false for every child.
    EXPECT_FALSE(legal->isHidden());
    EXPECT_TRUE(legal->toPlainText().contains(QStringLiteral("Quorvane Vidorra Recorder")));
}

// The number in parentheses is the build's own (this checkout's), not a
// placeholder.
TEST(AboutBoxTest, TheBuildNumberComesFromTheBuild)
{
    const QString text = BuildInfo::buildText();
    // The neighbouring literals are joined at compile time, so the macro must itself be a string
    // literal: "57" makes the expected ending " (57)".
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (" CONFIGURED_BUILD_NUMBER ")"))) << text.toStdString();
    EXPECT_NE(QStringLiteral(CONFIGURED_BUILD_NUMBER), QStringLiteral("0")) << "built from a checkout";
}

TEST(AboutBoxTest, HomepageHostComesFromTheInstallation)
{
    const struct
    {
        // Blanks around the host are trimmed and capitals lowered; a value with a path, a query or
        // a user part gives way to the default host, as an empty one does.
        const char *setting; // null: not set
        const char *address;
    } cases[] = {
        {nullptr, "https://community.quorvane.com/community/vidorra"},
        {"forum.example.org", "https://forum.example.org/community/vidorra"},
        {" Forum.Example.org ", "https://forum.example.org/community/vidorra"},
        {"evil.example/phish?x=", "https://community.quorvane.com/community/vidorra"},
        {"user@evil.example", "https://community.quorvane.com/community/vidorra"},
        {"", "https://community.quorvane.com/community/vidorra"},
    };
    for (const auto &c : cases) {
        {
            ApplicationSettings settings;
            if (c.setting)
                settings.setValue(QStringLiteral("Web/CommunityHost"), QString::fromLatin1(c.setting));
            else
                settings.remove(QStringLiteral("Web/CommunityHost"));
        }
        EXPECT_EQ(AboutBox::homepageAddress().toString(), QString::fromLatin1(c.address))
            << (c.setting ? c.setting : "(unset)");
    }
    // The last row above left an empty host stored, so this box must link to the default address;
    // a new last row with a valid host would break this check.
    AboutBox box;
    bool linked = false;
    for (const QLabel *label : box.findChildren<QLabel *>())
        linked |= label->text().contains(QStringLiteral("href=\"https://community.quorvane.com/community/vidorra\""));
    EXPECT_TRUE(linked);
}
