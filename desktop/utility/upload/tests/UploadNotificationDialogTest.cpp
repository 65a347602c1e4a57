// The upload notification: its links are the addresses the service gave for
// the recording (checked on a real upload to the stand-in service), texts
// from the service stay text, only web addresses reach the browser (a
// stand-in xdg-open records them), and the dialog keeps its place and the
// user's "Don't show this again".
#include "upload/UploadNotificationDialog.h"

#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "support/SessionFolder.h"
#include "support/StandInUploadService.h"
#include "testsupport/RecordingBrowser.h"
#include "testsupport/TestSupport.h"
#include "upload/UploadManager.h"
#include "upload/WebUrls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using P = UploadPackage;

// Takes the targets from the label's rich text in their order, so a test can compare the links
// apart from the wording around them.
QStringList linkTargets(const QLabel *label)
{
    return TestSupport::linkTargets(label->text());
}

// Gives each test clean settings, a recording browser and one dialog that is built late and then
// reused through notice().
class UploadNotificationDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A dialog position or a queue left by an earlier test would change the outcome. The
        // preference is switched on because one of the tests ends by switching it off.
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("UploadNotificationDialog"));
        settings.setValue(QStringLiteral("Options/keepLocalCopies"), true);
        Preferences().setShowUploadNotificationDialog(true);
    }

    static QString recordingsAddressShown()
    {
        // Without its scheme the address still starts with two slashes, which are cut:
        // "//host/path" becomes "host/path". This is the form the dialog shows to the user.
        QString shown = WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload).toString(QUrl::RemoveScheme
                                                                                          | QUrl::RemoveQuery);
        return shown.startsWith(QLatin1String("//")) ? shown.mid(2) : shown;
    }

    // Only leaves a picture for people to look at. The results of creating the folder and saving
    // are ignored, so a failure here does not fail a test.
    void screenshot(QWidget &widget, const char *name)
    {
        QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
        widget.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/") + QLatin1String(name) + QStringLiteral(".png"));
    }

    // Made on first use: it reads the web address table, which is built
    // once per process and so only after a test has pointed it at its service.
    UploadNotificationDialog &notice()
    {
        if (!made)
            made = std::make_unique<UploadNotificationDialog>();
        return *made;
    }

    // Declared before the dialog, so it is in place before a link can be opened and is destroyed
    // after the dialog.
    RecordingBrowser browser;
    std::unique_ptr<UploadNotificationDialog> made;
};

} // namespace

TEST_F(UploadNotificationDialogTest, LinksOfAnUploadedRecordingAreTheAddressesTheServiceGave)
{
    ASSERT_TRUE(browser.isValid());
    StandInUploadService service;
    ASSERT_TRUE(service.start());
    // Has to come before the first use of notice(), and before the manager starts the upload, so
    // that both work with the address of the local service.
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
    SessionFolder session;
    UploadManager manager;
    UploadPackage *package = manager.createPackage();
    session.fill(*package);
    package->setTitle(QStringLiteral("Gearbox & <Co>"));
    package->setSharingOption(P::public_);
    // A package file of 5000 bytes is written up front, so the package can start at readyToUpload
    // without any processing.
    SessionFolder::writePackageFile(*package, 5000);
    package->setState(P::readyToUpload);
    ASSERT_TRUE(manager.addPackage(package));
    manager.uploadQueuedPackage();
    // Waits with the event loop running, which the transfer needs, for at most two minutes. On
    // failure the state reached and the error code are printed.
    ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadComplete; }, 120000))
        << P::stateName(package->state()).toStdString() << " " << package->uploadErrorCode();
    const QUrl shortAddress = package->tessalineShortUrl();
    ASSERT_TRUE(shortAddress.toString().startsWith(service.baseUrl() + QStringLiteral("/s/")))
        << shortAddress.toString().toStdString();

    // Connected by hand because the dialog and the manager are made separately here. The last part
    // of the test depends on it.
    QObject::connect(&manager, &UploadManager::packageRemoved, &notice(), &UploadNotificationDialog::packageRemoved);
    notice().setPackage(package);
    notice().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice()));
    EXPECT_EQ(notice().windowTitle(), QStringLiteral("Vidorra Upload Successful"));
    EXPECT_EQ(notice().messageText()->text(), QStringLiteral("\"Gearbox & <Co>\""));
    EXPECT_EQ(notice().messageText()->textFormat(), Qt::PlainText);
    // The first target is the recording's own address in encoded form. The other two begin with #
    // and are commands that the dialog handles itself.
    EXPECT_EQ(linkTargets(notice().linkText()),
              (QStringList{shortAddress.toString(QUrl::FullyEncoded), QStringLiteral("#copyLink"),
                           QStringLiteral("#emailLink")}));
    screenshot(notice(), "upload-notification-public");

    QSignalSpy mail(&notice(), &UploadNotificationDialog::emailPackageLink);
    QSignalSpy recordings(&notice(), &UploadNotificationDialog::openMyTessalines);
    // Calls the slot with the target, as a click on the link would.
    notice().linkActivated(linkTargets(notice().linkText()).value(0));
    // The address is recorded by a separate program, so it arrives some time after the call and
    // has to be waited for.
    ASSERT_TRUE(browser.waitForAddresses(1));
    EXPECT_EQ(QUrl(browser.addresses().value(0)), shortAddress);
    notice().linkActivated(QStringLiteral("#copyLink"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shortAddress.toString());
    notice().linkActivated(QStringLiteral("#emailLink"));
    ASSERT_EQ(mail.count(), 1);
    EXPECT_EQ(mail.at(0).at(0).value<UploadPackage *>(), package);
    // This command is not among the links shown for a public recording, but the slot answers it
    // whatever the label holds.
    notice().linkActivated(QStringLiteral("#myVidorras"));
    EXPECT_EQ(recordings.count(), 1);

    // Without a short address the page address stands in for it.
    package->setTessalineShortUrl(QUrl());
    // The package changed while it was on display. Letting go of it and setting it again makes the
    // dialog build its links anew.
    notice().setPackage(nullptr);
    notice().setPackage(package);
    EXPECT_EQ(linkTargets(notice().linkText()).value(0), package->tessalineUrl().toString(QUrl::FullyEncoded));
    notice().linkActivated(QStringLiteral("#copyLink"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), package->tessalineUrl().toString());

    // Removing the package the dialog shows closes it.
    manager.removePackage(package);
    // The dialog has to drop its pointer, since the package must not be used after removal. A
    // result of 0 is QDialog::Rejected.
    EXPECT_EQ(notice().currentPackage(), nullptr);
    EXPECT_FALSE(notice().isVisible());
    EXPECT_EQ(notice().result(), 0);
}

TEST_F(UploadNotificationDialogTest, PrivateAndPagelessRecordingsOfferTheirLinks)
{
    const QString recordings = recordingsAddressShown();
    ASSERT_FALSE(recordings.isEmpty());
    // An empty page or share page becomes an empty QUrl, which stands for an address the service
    // did not give.
    struct Case {
        const char *name;
        P::SharingOption sharing;
        const char *page;
        const char *sharePage;
        QStringList targets;
        QString text;
    };
    // A private recording is shared through its share page, and without one the user is sent to
    // the list of recordings. For the others the page address decides: when it is empty, or has a
    // scheme such as file, the list is offered instead. In none of these cases does the page
    // address itself become a link.
    const Case cases[] = {
        {"private with a share page", P::private_, "https://v.example/v/1", "https://v.example/v/1?share",
         {QStringLiteral("#shareWithUsers")}, QStringLiteral("Add users and groups to this private Vidorra")},
        {"private without a share page", P::private_, "https://v.example/v/1", "",
         {QStringLiteral("#myVidorras")}, QStringLiteral("Add users to this private Vidorra here:\n") + recordings},
        {"public without a page", P::public_, "", "", {QStringLiteral("#myVidorras")},
         QStringLiteral("View and publish here: ") + recordings},
        {"public with a page that is no web address", P::unlisted, "file:///etc/passwd", "",
         {QStringLiteral("#myVidorras")}, QStringLiteral("View and publish here: ") + recordings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UploadPackage package;
        package.setTitle(QStringLiteral("Gearbox"));
        package.setSharingOption(c.sharing);
        package.setTessalineUrl(QUrl(QLatin1String(c.page)));
        package.setShareTessalineUrl(QUrl(QLatin1String(c.sharePage)));
        notice().setPackage(&package);
        EXPECT_EQ(linkTargets(notice().linkText()), c.targets);
        // Rendering the label's markup gives the text as a user reads it. A line break in the
        // markup comes out as a line separator character, which is turned into a newline for the
        // comparison.
        QTextDocument shown;
        shown.setHtml(notice().linkText()->text());
        EXPECT_EQ(shown.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')), c.text);
        QSignalSpy share(&notice(), &UploadNotificationDialog::shareWithUsers);
        // Sent in each case, also where the link is not on display: the slot emits the signal
        // without checking which links are shown.
        notice().linkActivated(QStringLiteral("#shareWithUsers"));
        EXPECT_EQ(share.count(), 1);
        // A null argument is passed while a package is on display. The dialog must then let go of
        // that package, because it is a local of the loop body and ends with this pass.
        notice().packageRemoved(nullptr);
        notice().setPackage(nullptr);
    }
}

// A page address or a title from the service cannot add links or markup,
// and only http and https addresses are ever opened.
TEST_F(UploadNotificationDialogTest, ServiceTextsStayTextAndOnlyWebAddressesOpen)
{
    // The title holds markup and the page address holds a quote followed by a link of its own.
    // Placed raw into the label, that quote would end the attribute and add a second target.
    UploadPackage package;
    const QString title = QStringLiteral("<img src=\"x\"><a href=\"file:///etc/passwd\">T</a>");
    package.setTitle(title);
    package.setSharingOption(P::public_);
    const QUrl page(QStringLiteral("https://v.example/v/1?a=\"><a href=\"file:///etc/passwd\">x</a>&b=1"));
    package.setTessalineUrl(page);
    notice().setPackage(&package);
    notice().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice()));
    EXPECT_EQ(notice().messageText()->text(), QLatin1Char('"') + title + QLatin1Char('"'));
    EXPECT_EQ(notice().messageText()->textFormat(), Qt::PlainText);
    // Exactly three targets, so neither text has added one. Encoding turns the quote and the angle
    // brackets into percent codes, and the address stays a single link.
    EXPECT_EQ(linkTargets(notice().linkText()), (QStringList{page.toString(QUrl::FullyEncoded),
                                                            QStringLiteral("#copyLink"), QStringLiteral("#emailLink")}));
    screenshot(notice(), "upload-notification-markup");

    // Four addresses have a scheme other than http or https, and the last has no scheme at all.
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:someone@example.org",
                                "ftp://v.example/file", "vidorra"})
        notice().linkActivated(QLatin1String(refused));
    notice().linkActivated(page.toString(QUrl::FullyEncoded));
    ASSERT_TRUE(browser.waitForAddresses(1));
    // The good address was sent last, but separate processes may report in another order. The
    // extra half second gives a wrongly opened address time to show up before the count is
    // checked.
    QTest::qWait(500);
    ASSERT_EQ(browser.addresses().size(), 1) << browser.addresses().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QUrl(browser.addresses().value(0)), page);
}

TEST_F(UploadNotificationDialogTest, KeepsItsPlaceAndTheUsersChoice)
{
    UploadPackage package;
    package.setTitle(QStringLiteral("Gearbox"));
    notice().setPackage(&package);
    notice().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice()));
    notice().move(150, 170);
    QTest::qWait(100);
    // Read back after a short wait and not assumed to be 150, 170, because the window system may
    // place the window a little differently.
    const QPoint position = notice().pos();
    notice().close();
    EXPECT_TRUE(Preferences().showUploadNotificationDialog()); // not ticked: left alone
    // Closing the dialog is what stores its position, so the value is looked up only after
    // close().
    EXPECT_EQ(ApplicationSettings().value(QStringLiteral("UploadNotificationDialog/position")).toPoint(), position);

    // A second dialog stands in for the next time the notice is made: it takes its position from
    // the settings, not from the first dialog.
    UploadNotificationDialog again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.pos(), position);
    // Ticking the box alone is not what the test relies on: the preference is read after the
    // dialog has closed.
    again.dontShowAgain()->setChecked(true);
    again.close();
    EXPECT_FALSE(Preferences().showUploadNotificationDialog());

    // A position on no screen is ignored.
    ApplicationSettings().setValue(QStringLiteral("UploadNotificationDialog/position"), QPoint(-20000, -20000));
    UploadNotificationDialog third;
    third.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&third));
    // The position chosen instead depends on the window system, so the test only rules out the
    // stored one.
    EXPECT_NE(third.pos(), QPoint(-20000, -20000));

    // Removing another package changes nothing.
    UploadPackage other;
    // Closing earlier did not make the dialog forget its package. Removal closes it only when the
    // package removed is the one on display, and here it is a different one.
    notice().show();
    notice().packageRemoved(&other);
    EXPECT_EQ(notice().currentPackage(), &package);
    EXPECT_TRUE(notice().isVisible());
}
