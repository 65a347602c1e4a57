#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QUrl;

// One node of the tree into which a URL query with bracketed keys is read:
// waypoint[attributes][CommandName]=Line becomes nested maps, a key given
// twice becomes a list. Deleting a node deletes its children.
//
// Plain data, no shared state: usable from any thread.
struct QueryNode
{
    QueryNode() = default;
    explicit QueryNode(const QString &name);
    virtual ~QueryNode();

    QueryNode(const QueryNode &) = delete;
    QueryNode &operator=(const QueryNode &) = delete;

    QString name;
    QList<QueryNode *> children;
    QStringList values;

    // Keys nest at most this deep (a[b][c] is three levels): the tree is
    // walked recursively, and no page needs more.
    static constexpr int maxKeyDepth = 32;

    // The query of url as nested QVariantMaps, QVariantLists of strings and
    // strings; an empty map when the URL has no query items. A key nested
    // deeper than maxKeyDepth refuses the whole query: an invalid QVariant,
    // with the reason in *error when given.
    static QVariant parseQuery(const QUrl &url, QString *error = nullptr);
    // Percent-decodes a key or value, reading "+" as a blank, as UTF-8.
    static QString decodeComponent(const QByteArray &encoded);

    // The first child with this name, appended when there is none.
    QueryNode *child(const QString &childName);
    // The first child with this name, or null.
    QueryNode *findChild(const QString &childName) const;
    // A map of the children, else a list of two or more values, else the one
    // value; an invalid QVariant for a node with neither.
    QVariant toVariant() const;
};
