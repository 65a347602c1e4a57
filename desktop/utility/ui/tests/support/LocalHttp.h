#pragma once

#include <QByteArray>
#include <QStringList>

// Talking to the recorder's local HTTP interface from a test, with curl.
namespace LocalHttp {

// "<status> <content>" of one curl run; empty when curl did not finish.
QByteArray curl(const QStringList &arguments);
// A loopback port that was free a moment ago; 0 when none could be had.
quint16 freePort();

} // namespace LocalHttp
