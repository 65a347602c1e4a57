#pragma once

#include <QIcon>
#include <QMap>
#include <QString>

class Client;

// The category of the waypoints that describe a product.
inline const QString ProductsCategory = QStringLiteral("Products");

// The waypoint store's record of one product it has heard of, from a
// connected client or from the application in front. Owned by Waypoints.
struct ProductEntry
{
    qint64 productId = 0;
    qint64 processId = 0;
    // The client reporting for this product; null when none is connected.
    Client *client = nullptr;
    // "ProductName", "ProductVersion", ... in name order.
    QMap<QString, QString> attributes;
    QIcon icon;
    // The watcher's description has been copied in.
    bool applicationInfoApplied = false;
};
