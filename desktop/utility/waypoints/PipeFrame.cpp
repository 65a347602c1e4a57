/*
 * Splits one pipe frame into command, headers and body in a single pass over its lines.
 */
#include "waypoints/PipeFrame.h"

#include <QStringList>

std::optional<PipeFrame> PipeFrame::parse(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    PipeFrame frame;
    frame.command = lines.first();
    if (frame.command.isEmpty())
        return std::nullopt;

    qsizetype index = 1;
    for (; index < lines.size() && !lines[index].isEmpty(); ++index) {
        const QString &line = lines[index];
        if (line.count(QLatin1Char(':')) != 1)
            return std::nullopt;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        frame.headers.insert(line.left(colon), line.mid(colon + 1));
    }
    // Steps over the empty line. Without one, index is already past the end and the body stays
    // empty; "a\nb" becomes "a\nb\n".
    for (++index; index < lines.size(); ++index)
        frame.body += lines[index] + QLatin1Char('\n');
    return frame;
}
