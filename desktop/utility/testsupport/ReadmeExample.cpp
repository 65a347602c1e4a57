/*
 * Extracts a named code block from the README in one forward scan: marker line, opening fence,
 * then the body up to the closing fence.
 */
#include "testsupport/ReadmeExample.h"

#include "testsupport/TestSupport.h"

#include <QStringList>

namespace TestSupport {

QString readmeExample(const QString &name)
{
    const QStringList lines = QString::fromUtf8(readFile(QStringLiteral(VIDORRA_README))).split(QLatin1Char('\n'));
    qsizetype line = lines.indexOf(QStringLiteral("<!-- example: %1 -->").arg(name));
    if (line < 0)
        return QString();
    // Text between marker and fence is skipped, and the fence may carry a language name.
    while (++line < lines.size() && !lines[line].trimmed().startsWith(QLatin1String("```"))) {
    }
    if (line >= lines.size())
        return QString();
    // A block inside a list item is indented as the item's text is.
    const QString indent = lines[line].left(lines[line].indexOf(QLatin1Char('`')));
    QStringList block;
    // A body line lacking the indent is kept unchanged.
    while (++line < lines.size() && lines[line].trimmed() != QLatin1String("```"))
        block << (lines[line].startsWith(indent) ? lines[line].mid(indent.size()) : lines[line]);
    return block.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace TestSupport
