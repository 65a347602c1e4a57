/*
 * Checks how a URL's query string becomes a tree of nodes and then nested variant values. The
 * tests compare parsed queries as JSON text, build a small tree by hand to pin which nodes are
 * created or found, and probe the depth limit together with its error text.
 */
#include "waypoints/QueryNode.h"

#include "core/Json.h"

#include <gtest/gtest.h>

#include <QUrl>

TEST(QueryNodeTest, ReadsBracketedKeysIntoNestedValues)
{
    // Results as JSON text: maps sort their keys, every leaf is a string.
    const struct {
        const char *query;
        const char *json;
    } cases[] = {
        {"waypoint[category]=Tools&waypoint[attributes][CommandName]=Line",
         R"({"waypoint":{"attributes":{"CommandName":"Line"},"category":"Tools"}})"},
        {"a=1&a=2", R"({"a":["1","2"]})"},
        {"a=1&a=2&a=3&b=4", R"({"a":["1","2","3"],"b":"4"})"},
        {"a+b=c+d", R"({"a b":"c d"})"},
        {"a=%26%3D%2B&b", R"({"a":"&=+","b":""})"},
        {"name=%C3%A9t%C3%A9", R"({"name":"été"})"},
        {"[]=x&[=y&ok=1", R"({"ok":"1"})"},
        {"a[b]=1&a=2", R"({"a":{"b":"1"}})"},
        {"a[][b]=1", R"({"a":{"b":"1"}})"},
        {"x[0]=p&x[1]=q", R"({"x":{"0":"p","1":"q"}})"},
        {"", "{}"},
    };
    // One value gives a string, and a repeated key gives a list in order of arrival. Where a key
    // has both children and a value of its own, the children win: a[b]=1&a=2 loses the 2.
    for (const auto &c : cases) {
        const QUrl url(QStringLiteral("/submit?") + QString::fromUtf8(c.query));
        EXPECT_EQ(Json::serialize(QueryNode::parseQuery(url)), QByteArray(c.json)) << c.query;
    }
}

TEST(QueryNodeTest, NodesFindOrAppendChildren)
{
    QueryNode root;
    QueryNode *a = root.child(QStringLiteral("a"));
    EXPECT_EQ(root.child(QStringLiteral("a")), a);
    EXPECT_EQ(root.findChild(QStringLiteral("b")), nullptr);
    QueryNode *b = root.child(QStringLiteral("b"));
    EXPECT_EQ(root.children, (QList<QueryNode *>{a, b}));
    // A node with neither values nor children converts to an invalid variant; a single value
    // converts to a plain string, not to a list of one.
    EXPECT_FALSE(b->toVariant().isValid());
    b->values << QStringLiteral("only");
    EXPECT_EQ(b->toVariant(), QVariant(QStringLiteral("only")));
}

TEST(QueryNodeTest, RefusesKeysNestedTooDeep)
{
    // The leading name counts as the first level, so depth 3 gives a[k][k].
    const auto keyOfDepth = [](int depth) {
        QString key = QStringLiteral("a");
        for (int i = 1; i < depth; ++i)
            key += QStringLiteral("[k]");
        return key;
    };
    QString error;
    const QVariant deepest =
        QueryNode::parseQuery(QUrl(QStringLiteral("/submit?") + keyOfDepth(QueryNode::maxKeyDepth) + "=1"), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(deepest.typeId(), QMetaType::QVariantMap);

    // Far deeper than a stack would take, and just one level too deep.
    for (const int depth : {QueryNode::maxKeyDepth + 1, 100000}) {
        // Otherwise the text left by the first pass could satisfy the second.
        error.clear();
        const QVariant refused = QueryNode::parseQuery(
            QUrl(QStringLiteral("/submit?ok=1&") + keyOfDepth(depth) + QStringLiteral("=1")), &error);
        // One key that is too deep refuses the whole query, the valid ok=1 included.
        EXPECT_FALSE(refused.isValid()) << depth;
        EXPECT_EQ(error, QStringLiteral("Query key nested deeper than 32 levels")) << depth;
    }
}
