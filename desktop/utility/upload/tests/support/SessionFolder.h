#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class UploadPackage;

// A recording's session folder in a temporary folder, with a small file for
// every path a package knows, and a package that points at them.
class SessionFolder
{
public:
    SessionFolder();

    // The temporary folder that holds the session folder.
    QString root() const { return m_root.path(); }
    // The session folder.
    QString path() const;
    QString file(const QString &name) const;

    // Every file name the package refers to, in the session folder.
    static QStringList fileNames();

    // Sets the folder and every path of the package, as the main window
    // would, the folder first.
    void fill(UploadPackage &package) const;

    // Replaces the package's file with bytes random bytes (a fixed seed) and
    // records their number as the package's size; returns the bytes.
    static QByteArray writePackageFile(UploadPackage &package, qsizetype bytes, quint32 seed = 7);

    bool remove(const QString &name) const;
    bool write(const QString &name, const QByteArray &bytes = QByteArray("x")) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir m_root;
};
