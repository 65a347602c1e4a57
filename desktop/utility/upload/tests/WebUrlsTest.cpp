// The web address table's two resolution rules, one table of cases.
#include <gtest/gtest.h>

#include "upload/WebUrls.h"

namespace {

// One row of the first test's table: the inputs of one resolution and the text the resolved
// address must have. A null QString or QVariant in a row means that nothing is configured, so the
// defaults apply.
struct Case
{
    // Goes into the failure trace, since the same EXPECT_EQ line serves every row.
    const char *name;
    WebUrls::Key key;
    QString base;    // "Web/Base" (empty: not set)
    QVariant setting; // the key's own setting
    QString expected;
};

} // namespace

TEST(WebUrlsTest, SettingsOverrideDefaultsByTheResolutionRules)
{
    const QUrl builtInBase = WebUrls::defaultBaseUrl();
    // The expected texts append paths that begin with a slash, so one trailing slash is cut here:
    // a base ending in ".example/" would otherwise give ".example//FAQ".
    QString builtIn = builtInBase.toString();
    if (builtIn.endsWith(QLatin1Char('/')))
        builtIn.chop(1);
    const Case cases[] = {
        {"home default", WebUrls::Home, QString(), QVariant(), builtIn + QStringLiteral("/")},
        {"after upload keeps its query", WebUrls::MyVidorrasAfterUpload, QString(), QVariant(),
         builtIn + QStringLiteral("/MyVidorras?&thanks")},
        {"base with a folder: default paths replace it", WebUrls::FAQ, QStringLiteral("http://127.0.0.1:8080/site/"),
         QVariant(), QStringLiteral("http://127.0.0.1:8080/FAQ")},
        {"base without a scheme is ignored", WebUrls::FAQ, QStringLiteral("127.0.0.1/site"), QVariant(),
         builtIn + QStringLiteral("/FAQ")},
        {"absolute update on another host", WebUrls::Update, QString(), QStringLiteral("https://other.example/u.xml"),
         QStringLiteral("https://other.example/u.xml")},
        {"bare name replaces the last segment", WebUrls::Update, QStringLiteral("http://127.0.0.1:8080/site/page"),
         QStringLiteral("update.xml"), QStringLiteral("http://127.0.0.1:8080/site/update.xml")},
        {"upload ignores a relative setting", WebUrls::Upload, QString(), QStringLiteral("upload.example/api"),
         WebUrls::defaultUploadUrl().toString()},
        {"upload does not move with the base", WebUrls::Upload, QStringLiteral("http://127.0.0.1:8080/"), QVariant(),
         WebUrls::defaultUploadUrl().toString()},
        {"upload takes an absolute setting", WebUrls::Upload, QString(), QStringLiteral("https://127.0.0.1:9443"),
         QStringLiteral("https://127.0.0.1:9443")},
        {"feedback stays on the maker's site", WebUrls::Feedback, QStringLiteral("http://127.0.0.1:8080/"), QVariant(),
         WebUrls::defaultMakerUrl().resolved(QUrl(QStringLiteral("/vidorra-forum/"))).toString()},
        {"sign-in page follows the base", WebUrls::WebSignIn, QStringLiteral("http://127.0.0.1:8080/"), QVariant(),
         QStringLiteral("http://127.0.0.1:8080/Tessaline/ValidateAuthorizationHeader")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QUrl base = WebUrls::absoluteUrl(builtInBase, testCase.base.isEmpty() ? QVariant() : QVariant(testCase.base));
        QUrl result;
        // The default paths are written out here and given to the static resolvers, without asking
        // the table. A row with a further key therefore needs its own case as well.
        switch (testCase.key) {
        // Upload bypasses base and goes through absoluteUrl, which is why neither a moved base nor
        // a relative setting may change it.
        case WebUrls::Upload:
            result = WebUrls::absoluteUrl(WebUrls::defaultUploadUrl(), testCase.setting);
            break;
        // Feedback resolves against the maker's address, so base has no part in it.
        case WebUrls::Feedback:
            result = WebUrls::resolvedUrl(WebUrls::defaultMakerUrl(), QStringLiteral("/vidorra-forum/"), testCase.setting);
            break;
        case WebUrls::Home:
            result = WebUrls::resolvedUrl(base, QStringLiteral("/"), testCase.setting);
            break;
        case WebUrls::MyVidorrasAfterUpload:
            result = WebUrls::resolvedUrl(base, QStringLiteral("/MyVidorras?&thanks"), testCase.setting);
            break;
        case WebUrls::FAQ:
            result = WebUrls::resolvedUrl(base, QStringLiteral("/FAQ"), testCase.setting);
            break;
        case WebUrls::Update:
            result = WebUrls::resolvedUrl(base, QStringLiteral("/Utility/Update"), testCase.setting);
            break;
        case WebUrls::WebSignIn:
            result = WebUrls::resolvedUrl(base, QStringLiteral("/Tessaline/ValidateAuthorizationHeader"), testCase.setting);
            break;
        default:
            // FAIL returns from the test function, so the rows after an unhandled key do not run.
            FAIL();
        }
        // Compared as std::string so that a mismatch prints as readable text.
        EXPECT_EQ(result.toString().toStdString(), testCase.expected.toStdString());
    }
}

TEST(WebUrlsTest, TheTableHoldsEveryKeyAndNothingElse)
{
    const WebUrls *table = WebUrls::instance();
    // Walks the keys as consecutive integers, so it relies on Base being the lowest and
    // VelmoraStaging the highest. A key added after the last one needs a new upper bound.
    for (int key = WebUrls::Base; key <= WebUrls::VelmoraStaging; ++key)
        EXPECT_TRUE(table->url(key).isValid()) << key;
    // Numbers that are no key must give an empty address.
    EXPECT_TRUE(table->url(12).isEmpty());
    EXPECT_TRUE(table->url(-1).isEmpty());
    // query() leaves out the question mark but keeps the ampersand: "/MyVidorras?&thanks" yields
    // "&thanks".
    EXPECT_EQ(table->url(WebUrls::MyVidorrasAfterUpload).query(), QStringLiteral("&thanks"));
}
