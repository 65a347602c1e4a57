/*
 * Checks which web origins the policy allows for given stored settings. For each row the test
 * first puts the two keys into the row's state and syncs them, then builds a fresh policy, so the
 * policy reads that row and nothing left by the one before. The resulting list is compared whole,
 * order included.
 */
#include "waypoints/WebOriginPolicy.h"

#include "core/ApplicationSettings.h"
#include "waypoints/tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSettings>

TEST(WebOriginPolicyTest, TakesTheAllowListFromTheSettings)
{
    // An invalid QVariant leaves the key absent. The empty QString in the last row is valid and
    // gets stored, so it yields an empty list even though Web/Base names a site.
    const QVariant unset;
    const struct {
        const char *what;
        QVariant allowedOrigins;
        QVariant webBase;
        QStringList expected;
    } cases[] = {
        {"built-in site", unset, unset, {"https://vidorra.quorvane.com"}},
        {"site from Web/Base", unset, QStringLiteral("https://Staging.Example:8443/app/"), {"https://staging.example:8443"}},
        {"relative Web/Base", unset, QStringLiteral("/app"), {"https://vidorra.quorvane.com"}},
        {"one text", QStringLiteral("https://a.example, http://b.example:80  https://a.example:443"), unset,
         {"https://a.example", "http://b.example"}},
        {"list", QStringList{QStringLiteral("http://localhost:3000"), QStringLiteral("not an origin")}, unset,
         {"http://localhost:3000"}},
        {"set empty: programs only", QString(), QStringLiteral("https://staging.example"), {}},
    };
    for (const auto &c : cases) {
        QSettings plain;
        plain.remove(QStringLiteral("IPC/AllowedOrigins"));
        if (c.allowedOrigins.isValid())
            plain.setValue(QStringLiteral("IPC/AllowedOrigins"), c.allowedOrigins);
        plain.sync();
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Web/Base"));
        if (c.webBase.isValid())
            settings.setValue(QStringLiteral("Web/Base"), c.webBase);
        settings.sync();
        EXPECT_EQ(WebOriginPolicy::fromSettings().allowedOrigins(), c.expected) << c.what;
    }
}
