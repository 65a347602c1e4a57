#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Keeps one damaged line of a settings file from stopping the recorder.
//
// Qt's settings reader turns a value written as "@Variant(...)" or
// "@DateTime(...)" into whatever the serialized bytes inside name: a dozen
// bytes can name a list or a polygon of two billion elements, for which it
// reserves memory before it reads one. It does so for every value of a
// section at the first read of any key in it, so no check at a single key
// can come first. The guard reads the file's text before any QSettings reads
// a value from it, as Qt's reader does (sections, quotes, escapes, line
// continuations, list elements), and takes out each entry whose serialized
// value is not one of the plain kinds the recorder writes (numbers, texts,
// byte arrays, addresses, dates and times, geometry, and lists and maps of
// these), exactly and completely encoded. Any other place where the text
// could spell such a value after its escapes are undone (inside a text, in
// a comment, over a line continuation) takes its line out as well. A key
// taken out reads as its default; every other byte of the file stays.
class SettingsFileGuard
{
public:
    struct Dropped
    {
        QString key;    // "section/key", as a QSettings key
        QString reason;
    };

    // The text without the entries that could harm; those go to dropped.
    static QByteArray screened(const QByteArray &text, QList<Dropped> *dropped);

    // Screens the settings file at path and writes it again without the
    // entries taken out, under the lock file QSettings itself takes. The
    // entries taken out; error (when given) says what could not be done.
    static QList<Dropped> screenFile(const QString &path, QString *error = nullptr);

    // The files a QSettings of the application's organisation and name
    // reads: the application's and the organisation's, user and system scope.
    static QStringList applicationFiles();
};
