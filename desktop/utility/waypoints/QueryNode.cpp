/*
 * Reads a URL query into a tree of nodes and turns that tree into nested variants. parseQuery()
 * walks each key from the root, creating nodes through child(), and puts the value on the last
 * one; toVariant() then builds the result from the leaves up.
 */
#include "waypoints/QueryNode.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

QueryNode::QueryNode(const QString &name)
    : name(name)
{
}

QueryNode::~QueryNode()
{
    qDeleteAll(children);
}

QVariant QueryNode::parseQuery(const QUrl &url, QString *error)
{
    // "][" stands before "]" in the alternatives so that it is matched as one;
    // waypoint[attributes][CommandName] splits into three parts.
    static const QRegularExpression keySeparators(QStringLiteral("(\\[|\\]\\[|\\])"));
    QueryNode root;
    // The encoded query, so that an encoded '&' or '=' stays inside its item.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        if (item.isEmpty())
            continue;
        // Split at the first "=", so "a=b=c" gives the key "a" and the value "b=c"; a key without
        // "=" gets an empty value.
        const qsizetype equals = item.indexOf('=');
        const QString key = decodeComponent(equals < 0 ? item : item.left(equals));
        const QString value = equals < 0 ? QString() : decodeComponent(item.mid(equals + 1));
        const QStringList parts = key.split(keySeparators, Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts.size() > maxKeyDepth) {
            if (error)
                *error = QStringLiteral("Query key nested deeper than %1 levels").arg(maxKeyDepth);
            return QVariant();
        }
        QueryNode *node = &root;
        for (const QString &part : parts)
            node = node->child(part);
        node->values << value;
    }
    const QVariant result = root.toVariant();
    return result.isValid() ? result : QVariant(QVariantMap());
}

QString QueryNode::decodeComponent(const QByteArray &encoded)
{
    QByteArray bytes = encoded;
    // Done before percent-decoding, so that an encoded plus sign, "%2B", is still a plus
    // afterwards.
    bytes.replace('+', "%20");
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QueryNode *QueryNode::child(const QString &childName)
{
    if (QueryNode *existing = findChild(childName))
        return existing;
    children << new QueryNode(childName);
    return children.last();
}

QueryNode *QueryNode::findChild(const QString &childName) const
{
    for (QueryNode *node : children) {
        if (node->name == childName)
            return node;
    }
    return nullptr;
}

QVariant QueryNode::toVariant() const
{
    // Children win over values: "a=1&a[b]=2" gives a map for a that holds just b, and the 1 is
    // dropped.
    if (!children.isEmpty()) {
        QVariantMap map;
        for (const QueryNode *node : children)
            map.insert(node->name, node->toVariant());
        return map;
    }
    if (values.size() >= 2) {
        QVariantList list;
        for (const QString &value : values)
            list << value;
        return list;
    }
    if (values.size() == 1)
        return values.first();
    return QVariant();
}
