// The web sign-in hand-off against the stand-in web site over HTTPS (test CA),
// with a stand-in browser that records every address it is given.
#include "upload/WebSignInService.h"

#include "core/ApplicationSettings.h"
#include "testsupport/RecordingBrowser.h"
#include "upload/WebUrls.h"
#include "upload/tests/support/StandInUploadService.h"

#include <qvwebservicesui/WebServicesUIManager.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

struct PageAnswer
{
    // Stays 0 when no HTTP answer came at all, for example after a failed connection, so it cannot
    // be mistaken for a real status.
    int status = 0;
    QString signedInUser;
};

class WebSignInServiceTest : public ::testing::Test
{
protected:
    // The test CA is added to the process-wide default, which network managers use for requests
    // without a configuration of their own. It has to be in place before the first connection. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(browser.isValid());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(StandInUploadService::testCa());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // The address table is read once per process: the first start fixes the
    // web site's address, later starts reuse its port.
    bool startService(const QStringList &options = {}, bool foreignCa = false)
    {
        QStringList arguments = options;
        // On the first start no port is passed and the service picks one, which is then remembered
        // for the later starts.
        if (port != 0)
            arguments << QStringLiteral("--port") << QString::number(port);
        if (!service.start(arguments, true, foreignCa))
            return false;
        // The setting must be written before the address table is first asked for, which happens
        // in the return line below.
        if (port == 0) {
            port = QUrl(service.baseUrl()).port();
            ApplicationSettings().setValue(QStringLiteral("Web/Base"), service.baseUrl() + QLatin1Char('/'));
        }
        // The port begins at 0 for each test, but the address table lasts as long as the process.
        // A second test in the same process would get a new port that the table does not know, and
        // this comparison makes it stop here instead of talking to a dead address.
        return WebUrls::instance()->url(WebUrls::Base).port() == port;
    }

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    // A page of the stand-in site, fetched as a browser would.
    PageAnswer fetch(const QString &address)
    {
        // A new network manager for each page, so no cookie from an earlier answer can sign the
        // user in. Only the token in the address counts.
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl::fromEncoded(address.toLatin1())));
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
        // The header carries the user name percent-encoded, so it is decoded here. It is empty
        // when the page was not signed in.
        PageAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          QUrl::fromPercentEncoding(reply->rawHeader("X-Signed-In-User"))};
        delete reply;
        return answer;
    }

    RecordingBrowser browser;
    StandInUploadService service; // signs in "tester"
    int port = 0;
};

} // namespace

TEST_F(WebSignInServiceTest, ASignedInRecorderOpensItsRecordingsWithATokenTheSiteAcceptsOnce)
{
    ASSERT_TRUE(startService());
    WebSignInService signIn;
    signIn.openMyTessalinesAfterUpload();
    // The token is fetched from the service first, so the browser gets its address some time after
    // the call has returned.
    ASSERT_TRUE(browser.waitForAddresses(1));
    const QString opened = browser.addresses().constFirst();
    // The default query "&thanks" stays, the token follows it.
    const QString prefix = base() + QStringLiteral("/MyVidorras?&thanks&token=");
    ASSERT_TRUE(opened.startsWith(prefix)) << opened.toStdString();
    // Something must follow "token=", since an empty token would also match the prefix.
    EXPECT_GT(opened.size(), prefix.size());

    // The same address is fetched twice. The first visit uses up the token, so the second is
    // answered with 401 and no user.
    const PageAnswer first = fetch(opened);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.signedInUser, QStringLiteral("tester"));
    const PageAnswer again = fetch(opened);
    EXPECT_EQ(again.status, 401);
    EXPECT_TRUE(again.signedInUser.isEmpty());

    // The service's own record confirms it from the other side: one token given out, one visit
    // accepted, one refused.
    const QStringList events = service.events();
    EXPECT_EQ(events.filter(QStringLiteral("signin token tester")).size(), 1);
    EXPECT_EQ(events.filter(QStringLiteral("page /MyVidorras token accepted tester")).size(), 1);
    EXPECT_EQ(events.filter(QStringLiteral("page /MyVidorras token refused")).size(), 1);
}

TEST_F(WebSignInServiceTest, AFailedValidationOpensThePageUnchanged)
{
    ASSERT_TRUE(startService());
    const struct
    {
        const char *name;
        QStringList options;
        bool foreignCa;
        // False stops the service after it has started, so the address has a known port with
        // nobody behind it.
        bool running;
        QString expectedSuffix; // after the plain address of "My Vidorras"
    } cases[] = {
        {"refused with 401", {QStringLiteral("--refuse"), QStringLiteral("signin:401")}, false, true, QString()},
        {"refused with 403", {QStringLiteral("--refuse"), QStringLiteral("signin:403")}, false, true, QString()},
        {"page not found", {QStringLiteral("--refuse"), QStringLiteral("signin:404")}, false, true, QString()},
        {"bad request (status decides)", {QStringLiteral("--refuse"), QStringLiteral("signin:400")}, false, true,
         QString()},
        {"server error (status decides)", {QStringLiteral("--refuse"), QStringLiteral("signin:500")}, false, true,
         QString()},
        {"certificate of another CA", {}, true, true, QString()},
        {"nobody listening", {}, false, false, QString()},
        {"accepted without a token", {QStringLiteral("--reply-header"), QStringLiteral("signin:X-Token=")}, false,
         true, QStringLiteral("?token=")},
    };
    // One object handles all the cases, so a failed validation must leave nothing behind that
    // disturbs the next hand-off.
    WebSignInService signIn;
    int expectedCount = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(startService(testCase.options, testCase.foreignCa));
        if (!testCase.running)
            service.stop();
        // True means that a page is being opened, not that the sign-in worked. The user gets to
        // the page even when the validation fails.
        EXPECT_TRUE(signIn.openUrl(WebUrls::instance()->url(WebUrls::MyVidorras)));
        ++expectedCount;
        ASSERT_TRUE(browser.waitForAddresses(expectedCount));
        // Exactly one opening per hand-off.
        QTest::qWait(100);
        ASSERT_EQ(browser.addresses().size(), expectedCount);
        // In the last case the service accepts but names no token, so the address ends in an empty
        // "?token=". In all the others it is the plain address.
        EXPECT_EQ(browser.addresses().constLast(), base() + QStringLiteral("/MyVidorras") + testCase.expectedSuffix);
    }
}

TEST_F(WebSignInServiceTest, OtherSitesNeverGetTheTokenAndOnlyWebAddressesOpen)
{
    ASSERT_TRUE(startService());
    const struct
    {
        const char *name;
        QString target;
        bool opens;
    } cases[] = {
        {"share page of another site",
         QStringLiteral("https://share.other.example/share?u=https%3A%2F%2F127.0.0.1%2Fv%2F1"), true},
        {"same host, other scheme", QStringLiteral("http://127.0.0.1:%1/MyVidorras").arg(port), true},
        {"same port, other host", QStringLiteral("https://localhost:%1/MyVidorras").arg(port), true},
        {"host as user name", QStringLiteral("https://127.0.0.1@evil.example/MyVidorras"), true},
        {"local file", QStringLiteral("file:///etc/passwd"), false},
        {"script", QStringLiteral("javascript:alert(1)"), false},
        {"no scheme", QStringLiteral("127.0.0.1/MyVidorras"), false},
    };
    WebSignInService signIn;
    int expectedCount = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QUrl target = QUrl::fromEncoded(testCase.target.toLatin1());
        EXPECT_EQ(signIn.openUrl(target), testCase.opens);
        if (testCase.opens) {
            ++expectedCount;
            ASSERT_TRUE(browser.waitForAddresses(expectedCount));
            // Compared in encoded form, so a foreign address has to arrive with its escapes such
            // as %3A untouched.
            EXPECT_EQ(browser.addresses().constLast(), QString::fromLatin1(target.toEncoded()));
        }
    }
    // Leaves time for a late opening from the refused addresses. Four of the seven open, so the
    // count must still be 4.
    QTest::qWait(300);
    EXPECT_EQ(browser.addresses().size(), expectedCount);
    // No token was ever asked for.
    EXPECT_TRUE(service.events().filter(QStringLiteral("signin")).isEmpty());
}

TEST_F(WebSignInServiceTest, WithoutASignInThePageOpensDirectly)
{
    ASSERT_TRUE(startService());
    auto *ui = Quorvane::WebServicesUI::WebServicesUIManager::GetInstance();
    ASSERT_NE(ui, nullptr);
    // The library keeps its sign-in for the whole process, so it has to be ended explicitly.
    ui->Logout();
    WebSignInService signIn;
    // False tells the caller that there was no sign-in to hand over. openMyTessalines then falls
    // back to the plain address without asking for a token.
    EXPECT_FALSE(signIn.openSignedIn(WebUrls::instance()->url(WebUrls::MyVidorras)));
    signIn.openMyTessalines();
    ASSERT_TRUE(browser.waitForAddresses(1));
    EXPECT_EQ(browser.addresses().constFirst(), base() + QStringLiteral("/MyVidorras"));
    EXPECT_TRUE(service.events().filter(QStringLiteral("signin")).isEmpty());
}

// Needs neither service nor browser, as the address is built from its two arguments alone.
TEST(WebSignInServiceTokenTest, TheTokenIsAppendedAsOneEncodedQueryValue)
{
    const struct
    {
        const char *name;
        const char *target;
        QString token;
        const char *expected;
    } cases[] = {
        {"no query yet", "https://site.example/MyVidorras", QStringLiteral("abc"),
         "https://site.example/MyVidorras?token=abc"},
        {"after the thanks marker", "https://site.example/MyVidorras?&thanks", QStringLiteral("abc"),
         "https://site.example/MyVidorras?&thanks&token=abc"},
        {"Base64 characters", "https://site.example/p", QStringLiteral("a+b/c=="),
         "https://site.example/p?token=a%2Bb%2Fc%3D%3D"},
        {"delimiters and a space", "https://site.example/p?x=1", QStringLiteral("a&b#c d"),
         "https://site.example/p?x=1&token=a%26b%23c%20d"},
        {"non-ASCII", "https://site.example/p", QStringLiteral("Gr\u00fc\u00dfe"),
         "https://site.example/p?token=Gr%C3%BC%C3%9Fe"},
        {"fragment stays last", "https://site.example/p?v=1#top", QStringLiteral("t"),
         "https://site.example/p?v=1&token=t#top"},
        {"empty token", "https://site.example/p", QString(), "https://site.example/p?token="},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QUrl result = WebSignInService::urlWithToken(QUrl::fromEncoded(testCase.target), testCase.token);
        EXPECT_EQ(result.toEncoded().toStdString(), std::string(testCase.expected));
        // Decodes the token again as a receiving site would. An absent parameter would also read
        // as empty, so for the empty token it is the exact text above that proves "token=" is
        // there.
        EXPECT_EQ(QUrlQuery(result).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), testCase.token);
    }
}
