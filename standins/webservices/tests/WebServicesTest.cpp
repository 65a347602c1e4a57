// The web-services stand-in: configuration file, scripted and dialog sign-in,
// stored login, observers and the signature of a request.
#include <gtest/gtest.h>

#include "core/CredentialProtection.h"
#include "qvwebservices/WebServicesManager.h"
#include "qvwebservicesui/WebServicesUIManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace Quorvane;

namespace {

// Counts what the manager sends: Notify1 at the start and end of an attempt, Notify2 when somebody
// was signed out. Assigning {} resets the counts while the registered address stays the same.
struct CountingObserver : WebServicesUI::IWebServicesUIObserver
{
    int first = 0;
    int second = 0;
    void Notify1() override { ++first; }
    void Notify2() override { ++second; }
    void Notify3() override {}
    void Notify4() override {}
    virtual ~CountingObserver() = default;
};

// Gives each test its own folder, configuration file and observer. The two managers are shared by
// the whole process, so sign-in state and configuration would leak between tests if SetUp and
// TearDown did not reset them.
class WebServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks
        // ui for null.
        ASSERT_TRUE(folder.isValid());
        configPath = folder.filePath(QStringLiteral("QvWebServices.conf"));
        key = QString::fromStdString(WebServices::generateConsumerText());
        secret = QString::fromStdString(WebServices::generateConsumerText());
        // Written by hand as the README describes it: the hashes unquoted.
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The plain passwords appear only in the tests; the file gets their hashes. "wonder land"
        // contains a space so that the tests notice if a script is trimmed or split at blanks.
        file.write("[Consumer]\nkey=" + key.toLatin1() + "\nsecret=" + secret.toLatin1() + "\n[Accounts]\nalice="
                   + QByteArray::fromStdString(WebServices::hashAccountPassword("wonder land")) + "\nbob="
                   + QByteArray::fromStdString(WebServices::hashAccountPassword("builder")) + "\n");
        // Closing flushes the text to disk, which must happen before configure() reads the
        // consumer back.
        file.close();
        setenv("QVWEBSERVICES_CONFIG", configPath.toLocal8Bit().constData(), 1);
        // A script left in the environment would make Login skip the dialog that the last test
        // looks for.
        unsetenv("QVWEBSERVICES_LOGIN");
        // Does its work for the first test only; later tests get the same object back. Without a
        // QApplication the check two lines below fails.
        WebServicesUI::WebServicesUIManager::Initialize();
        ui = WebServicesUI::WebServicesUIManager::GetInstance();
        ASSERT_NE(ui, nullptr);
        // Comes before AddObserver, so that ending a sign-in left by an earlier test does not
        // count as a Notify2 here.
        ui->Logout();
        ui->AddObserver(&observer);
        configure();
    }

    void TearDown() override
    {
        if (ui) {
            // The observer is a member of the fixture and dies with it, while the manager lives
            // on, so its pointer must be taken out after each test.
            ui->RemoveObserver(&observer);
            ui->Logout();
        }
        unsetenv("QVWEBSERVICES_CONFIG");
        unsetenv("QVWEBSERVICES_LOGIN");
    }

    // Installs the consumer read back from the file, so QVWEBSERVICES_CONFIG must already be set.
    // It also replaces the broken configuration that the signature test leaves in the shared
    // manager.
    void configure()
    {
        std::u16string installedKey, installedSecret;
        ASSERT_TRUE(WebServices::readInstallationConsumer(installedKey, installedSecret));
        WebServices::WebServicesConfiguration configuration;
        configuration.SetServer(WebServices::ProductionServer);
        configuration.SetConsumerKey(installedKey.c_str());
        configuration.SetConsumerSecret(installedSecret.c_str());
        configuration.SetProductLineCode(u"VIDORRA");
        configuration.SetOrvimUserId(u"");
        WebServices::WebServicesManager::GetInstance()->SetConfiguration(configuration);
    }

    // Signs in by script and waits for the attempt to end, whether accepted or not. Nobody may be
    // signed in beforehand: Login would return at once and the first expectation would fail.
    void scriptedLogin(const char *script)
    {
        setenv("QVWEBSERVICES_LOGIN", script, 1);
        ui->Login();
        EXPECT_TRUE(ui->IsLoginInProgress());
        // The script runs from a zero timer, so the event loop has to turn before the attempt can
        // end; qWaitFor does that for up to ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ui->IsLoginInProgress(); }, 10000));
        unsetenv("QVWEBSERVICES_LOGIN");
    }

    QTemporaryDir folder;
    QString configPath;
    QString key;
    QString secret;
    CountingObserver observer;
    // Not owned. Stays null if SetUp stops before fetching it.
    WebServicesUI::WebServicesUIManager *ui = nullptr;
};

// Reads up to the terminating zero, so GetLoginUserName has to write one even when nobody is
// signed in; the result is then expected to be empty.
QString loginUserName()
{
    char16_t buffer[260];
    WebServices::WebServicesManager::GetInstance()->GetLoginUserName(buffer, 260);
    return QString::fromUtf16(buffer);
}

} // namespace

TEST_F(WebServicesTest, ScriptedSignInChecksTheAccountAndTellsTheObservers)
{
    struct Case
    {
        const char *name;
        const char *script;
        bool signedIn;
    };
    // "cancel" and "alice" end in runScript before an account is looked at, while the other four
    // reach WebServicesManager. "alice:wonderland" differs from the right password by the space
    // alone.
    const Case cases[] = {
        {"right password", "alice:wonder land", true},
        {"wrong password", "alice:wonderland", false},
        {"unknown account", "carol:wonder land", false},
        {"hand-written account", "bob:builder", true},
        {"cancelled", "cancel", false},
        {"no separator", "alice", false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // An accepted case leaves its account signed in, and Login would then do nothing. The
        // counts are reset after this call so that its Notify2 is not included.
        ui->Logout();
        observer = {};
        scriptedLogin(testCase.script);
        EXPECT_EQ(ui->IsLoggedIn(), testCase.signedIn);
        EXPECT_EQ(WebServices::WebServicesManager::GetInstance()->IsLoginValid(), testCase.signedIn);
        EXPECT_EQ(observer.first, 2); // started, then ended
        EXPECT_EQ(loginUserName().isEmpty(), !testCase.signedIn);
    }
    // The last case was refused, so nobody is signed in here and the count, reset at the start of
    // that case, has to stay 0.
    ui->Logout();
    EXPECT_EQ(observer.second, 0) << "signing out of nothing tells nobody";
}

TEST_F(WebServicesTest, StoredLoginIsRestoredWithoutThePasswordAndEndsWithLogout)
{
    scriptedLogin("alice:wonder land");
    ASSERT_TRUE(ui->IsLoggedIn());
    // The test does not set XDG_CONFIG_HOME itself, so whoever runs it must; with an empty value
    // the path would begin at the root folder.
    const QString loginFile =
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Quorvane/QvWebServicesLogin.conf");
    QFile stored(loginFile);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("wonder")) << "no password is kept";
    // Masks out the owner's bits: the test fails if the group or others can read the file.
    EXPECT_EQ(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    EXPECT_TRUE(WebServices::WebServicesManager::GetInstance()->RestoreLogin());
    EXPECT_EQ(loginUserName(), QStringLiteral("alice"));

    // Four units hold three characters and the terminating zero, so "alice" is cut to "ali" and
    // the returned length is 3, not 5.
    char16_t small[4];
    EXPECT_EQ(WebServices::WebServicesManager::GetInstance()->GetLoginUserName(small, 4), 3);
    EXPECT_EQ(QString::fromUtf16(small), QStringLiteral("ali"));

    observer = {};
    ui->Logout();
    EXPECT_EQ(observer.second, 1);
    // Logout has to end the stored login too; otherwise this call would sign alice in again.
    EXPECT_FALSE(WebServices::WebServicesManager::GetInstance()->RestoreLogin());
    EXPECT_FALSE(ui->IsLoggedIn());
}

TEST_F(WebServicesTest, SignatureVerifiesWithTheInstallationSecretAndCarriesTheUrl)
{
    auto *manager = WebServices::WebServicesManager::GetInstance();
    const char16_t *url = u"https://upload.example/GetVidorraId/abc%20d";
    // SetUp has signed out, so this call runs with a valid configuration but no user.
    EXPECT_EQ(manager->SignRequest(url, nullptr, 0, WebServices::HttpGet, WebServices::ParseUrlOnly, nullptr,
                                   nullptr, signRequestCallback),
              nullptr)
        << "nothing is signed without a login";

    scriptedLogin("alice:wonder land");
    char16_t *signed_ = manager->SignRequest(url, nullptr, 0, WebServices::HttpGet, WebServices::ParseUrlOnly,
                                             nullptr, nullptr, signRequestCallback);
    ASSERT_NE(signed_, nullptr);
    const QString authorization = QString::fromUtf16(signed_);
    // The caller owns the returned array. The QString above has its own copy, so the text stays
    // usable.
    delete[] signed_;
    EXPECT_FALSE(authorization.contains(secret));

    QMap<QString, QString> fields;
    const QRegularExpression field(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    // Collects the name="value" pairs, so user="alice" is stored as "alice" under "user". The
    // checks below therefore do not depend on the order of the fields in the header.
    for (auto match = field.globalMatch(authorization); match.hasNext();) {
        const auto next = match.next();
        fields.insert(next.captured(1), next.captured(2));
    }
    ASSERT_TRUE(authorization.startsWith(QStringLiteral("QvSig ")));
    EXPECT_EQ(fields.value(QStringLiteral("key")), key);
    EXPECT_EQ(fields.value(QStringLiteral("user")), QStringLiteral("alice"));
    EXPECT_EQ(fields.value(QStringLiteral("product")), QStringLiteral("VIDORRA"));
    EXPECT_EQ(fields.value(QStringLiteral("nonce")).size(), 32);

    // Called with no buffer, the callback returns the size it needs; the second call fills a
    // buffer of that size. The header must carry the same bytes in Base64.
    const int blockSize = signRequestCallback(url, nullptr, 0);
    QByteArray expectedBlock(blockSize, '\0');
    ASSERT_EQ(signRequestCallback(url, expectedBlock.data(), blockSize), blockSize);
    EXPECT_EQ(QByteArray::fromBase64(fields.value(QStringLiteral("block")).toLatin1()), expectedBlock);

    // Rebuilds the signed text: seven parts joined by line feeds with none at the end, here
    // beginning "QvSig-1", the key, "alice", "VIDORRA". The block goes in as its Base64 text, not
    // decoded. Passing the values in one arg() call keeps a percent sign in one of them from being
    // taken as a placeholder.
    const QByteArray canonical = QStringLiteral("QvSig-1\n%1\n%2\n%3\n%4\n%5\n%6")
                                     .arg(fields.value(QStringLiteral("key")), fields.value(QStringLiteral("user")),
                                          fields.value(QStringLiteral("product")), fields.value(QStringLiteral("ts")),
                                          fields.value(QStringLiteral("nonce")), fields.value(QStringLiteral("block")))
                                     .toLatin1();
    EXPECT_EQ(fields.value(QStringLiteral("signature")).toLatin1(),
              QMessageAuthenticationCode::hash(canonical, secret.toLatin1(), QCryptographicHash::Sha256).toBase64());
    // The key travels readably in the header, so a signature made with it would prove nothing;
    // this makes sure that the secret was used.
    EXPECT_NE(fields.value(QStringLiteral("signature")).toLatin1(),
              QMessageAuthenticationCode::hash(canonical, key.toLatin1(), QCryptographicHash::Sha256).toBase64());

    // A configuration without a proper secret signs nothing.
    WebServices::WebServicesConfiguration broken;
    broken.SetConsumerKey(reinterpret_cast<const char16_t *>(key.utf16()));
    broken.SetConsumerSecret(u"short");
    // alice has not been signed out, so the refusals below come from the configuration and not
    // from a missing login.
    manager->SetConfiguration(broken);
    EXPECT_FALSE(manager->IsLoginValid());
    EXPECT_EQ(manager->SignRequest(url, nullptr, 0, WebServices::HttpGet, WebServices::ParseUrlOnly, nullptr,
                                   nullptr, signRequestCallback),
              nullptr);
}

TEST_F(WebServicesTest, DialogSignInKeepsAskingAfterAWrongPasswordAndCancelEndsTheLogin)
{
    // The visibility check matters because a closed dialog can still exist until it is deleted.
    // The cast gives both returns the same type, which the lambda's deduced return type requires.
    const auto findDialog = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("QvWebServicesLoginDialog") && widget->isVisible())
                return widget;
        return static_cast<QWidget *>(nullptr);
    };
    const auto submit = [](QWidget *dialog, const QString &name, const QString &password) {
        dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(name);
        dialog->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Sign In"))
                button->click();
    };

    // Neither the environment nor the configuration file holds a script, so the dialog is already
    // shown when Login returns and no waiting is needed.
    ui->Login();
    QWidget *dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(ui->IsLoginInProgress());
    // A wrong password must leave the same dialog open with a message, and the attempt running, so
    // that the next submit can succeed.
    submit(dialog, QStringLiteral("alice"), QStringLiteral("nope"));
    EXPECT_TRUE(ui->IsLoginInProgress());
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("message"))->text().isEmpty());
    submit(dialog, QStringLiteral("alice"), QStringLiteral("wonder land"));
    EXPECT_TRUE(ui->IsLoggedIn());
    EXPECT_FALSE(ui->IsLoginInProgress());
    // The attempt is over as soon as the button is clicked, but the window may disappear later,
    // hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return findDialog() == nullptr; }, 5000));

    ui->Logout();
    observer = {};
    ui->Login();
    dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    // Closing the window counts as cancelling and takes effect at once. The two notifications
    // expected below are the start and this end.
    dialog->close();
    EXPECT_FALSE(ui->IsLoginInProgress());
    EXPECT_FALSE(ui->IsLoggedIn());
    EXPECT_EQ(observer.first, 2);
}
