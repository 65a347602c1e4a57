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

bool waitForEnd(const RunShRecorder &recorder, quint16 port, int timeoutMs)
{
    // A kept recording opens the preview; the user saves it with "Save and
    // Upload", the rightmost button of the preview's bottom row, and the
    // recorder hands the recording on and is ready again.
    const auto xdotool = [&](const QStringList &arguments, QByteArray *output = nullptr) {
        return recorder.runOnDisplay(QStringLiteral("xdotool"), arguments, output);
    };
    return TestSupport::waitUntil([&] {
        if (current(port) == QLatin1String("ready"))
            return true;
        QByteArray windows, geometry;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Vidorra Recording Preview$")},
                     &windows))
            return false;
        const QString preview = QString::fromUtf8(windows).split(QLatin1Char('\n')).first().trimmed();
        if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), preview}, &geometry))
            return false;
        int width = 0, height = 0;
        for (const QByteArray &line : geometry.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        if (width < 200 || height < 100)
            return false;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), preview});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), preview, QString::number(width - 60),
                 QString::number(height - 25), QStringLiteral("click"), QStringLiteral("1")});
        return false;
    }, timeoutMs);
}

} // namespace RecorderState
