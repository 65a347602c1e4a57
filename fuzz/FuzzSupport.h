#pragma once

// Shared by the fuzz targets: each takes the bytes of one input as the
// outside world delivers it. File readers get them as a whole file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// A Qt application object for readers that need one (offscreen, no
// display); made once per process.
void ensureApplication();

// The bytes as a QByteArray (a copy: the fuzzer's buffer ends exactly at
// its size, which is what catches reads beyond it in the readers below).
QByteArray bytes(const uint8_t *data, size_t size);

// A path of this process's own for a file of that name, in a private folder
// under the temporary folder.
QString privatePath(const QString &name);

// Writes the bytes to a file of this process's own (one per name) and
// returns its path. A private folder under the temporary folder holds it.
QString writeFile(const QString &name, const uint8_t *data, size_t size);

// A folder of this process's own, emptied on each call, for readers that
// take a folder.
QString freshFolder();

// Empties that folder and writes the bytes as its file `name`; the folder.
QString freshFolderWithFile(const QString &name, const uint8_t *data, size_t size);

// Writes the bytes as the recorder's settings file (organisation "Quorvane",
// application "Vidorra") where QSettings of the application now reads it,
// and returns its path. A folder for each call: Qt keeps what it read of a
// settings file and would not always notice the next input in its place.
QString writeApplicationSettings(const QByteArray &bytes);

// Recordings for the upload queue's records: a record written with its
// folder under recordingsMarker names, once withRecordings replaced the
// marker, a folder of this process's own that holds each of the files of
// recordingFiles (relative to the marker; small, made afresh for each
// input, as a run may remove a package's files or write beside them).
inline constexpr char recordingsMarker[] = "/fuzz-recordings";
QStringList recordingFiles();
QByteArray withRecordings(const QByteArray &input);

// The parts of an input that holds several (a file and another beside it,
// replies one after another), cut at each line "--8<--"; one part when
// there is none.
inline constexpr char PartSeparator[] = "\n--8<--\n";
QList<QByteArray> parts(const QByteArray &bytes);
QByteArray joinParts(const QList<QByteArray> &parts);

} // namespace FuzzSupport
