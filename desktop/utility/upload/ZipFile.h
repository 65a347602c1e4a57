#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

// A small writer of flat ZIP archives over minizip: entries are bare names in
// UTF-8 (flag bit 11 set), stored or deflated, ZIP64 only for files above
// 4 GiB. Every minizip error is reported: a false result from addFile,
// addData or close means the archive is not to be trusted. An entry name can
// be added only once per archive.
// GUI thread (whoever owns it); not shared between threads.
class ZipFile : public QObject
{
    Q_OBJECT

public:
    explicit ZipFile(QObject *parent = nullptr);
    ZipFile(const QString &fileName, QObject *parent = nullptr);
    ~ZipFile() override;

    QString fileName() const { return m_fileName; }
    bool isOpen() const { return m_handle != nullptr; }

    // Creates the archive, replacing an existing file; closes one still open.
    bool open();
    bool open(const QString &fileName);

    // The entry takes the file's modification time. Fails without an open
    // archive, with an empty or already used name, for anything but a
    // readable regular file, and on any read or write error.
    bool addFile(const QString &nameInZip, const QString &filePath, bool store);
    // The entry takes the current local time.
    bool addData(const QString &nameInZip, const QByteArray &data, bool store);

    // Writes the central directory. True when there was nothing to close, or
    // when every entry was written and closing succeeded.
    bool close();

private:
    bool claimName(const QString &nameInZip);

    QString m_fileName;
    void *m_handle = nullptr;
    QSet<QString> m_names;
    // An entry failed since the archive was opened: the archive is incomplete.
    bool m_failed = false;
};
