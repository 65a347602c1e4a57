/*
 * Turns script text into steps that remember their line numbers, reading each line character by
 * character. Parsing stops at the first bad line, and steps read before it stay in the caller's
 * list.
 */
#include "ScriptStep.h"

namespace HostKit {

namespace {

// False for an unterminated quote.
bool splitWords(const QString &line, QStringList *words)
{
    QString word;
    // Tells an empty quoted word from no word: "" adds no characters but sets the flag, so it
    // becomes an empty argument.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype index = 0; index < line.size(); ++index) {
        const QChar character = line.at(index);
        if (quoted) {
            // A backslash before any other character is kept as it stands, so "a\b" remains a\b.
            if (character == QLatin1Char('\\') && index + 1 < line.size()
                && (line.at(index + 1) == QLatin1Char('"') || line.at(index + 1) == QLatin1Char('\\'))) {
                word += line.at(++index);
            } else if (character == QLatin1Char('"')) {
                // The closing quote does not end the word; ab"c d"e gives the single word abc de.
                quoted = false;
            } else {
                word += character;
            }
        } else if (character == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (character.isSpace()) {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
        } else {
            word += character;
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words->append(word);
    return true;
}

} // namespace

bool parseScript(const QString &text, QList<ScriptStep> *steps, QString *error)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words;
        if (!splitWords(line, &words)) {
            if (error)
                *error = QStringLiteral("%1: unterminated quote").arg(index + 1);
            return false;
        }
        ScriptStep step;
        // Skipped lines count too, so the number matches the script's text.
        step.line = int(index + 1);
        // The line is trimmed and not empty, so there is at least one word to take.
        step.action = words.takeFirst();
        step.arguments = words;
        steps->append(step);
    }
    return true;
}

} // namespace HostKit
