#include "RecorderState.h"

#include "LocalHttp.h"
#include "RunShRecorder.h"
#include "testsupport/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace RecorderState {

QString current(quint16 port)
{
    const QByteArray reply = LocalHttp::curl({QStringLiteral("http://127.0.0.1:%1/record/state?appid=test").arg(port)});
    if (!reply.startsWith("200 "))
        return QString();
    return QJsonDocument::fromJson(reply.mid(4)).object().value(QStringLiteral("recordingState")).toString();
}

bool waitFor(quint16 port, const QString &state, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return current(port) == state; }, timeoutMs);
}

bool waitForEnd(const RunShRecorder &, quint16 port, int timeoutMs)
{
    return waitFor(port, QStringLiteral("ready"), timeoutMs);
}

} // namespace RecorderState
