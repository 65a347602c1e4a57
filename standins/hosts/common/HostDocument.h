#pragma once

#include <QImage>
#include <QPlainTextEdit>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace HostKit {

// One open document of a stand-in host: a text page with a title and, once
// opened or saved, the path of its file. Lives on the host's main thread.
class HostDocument : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit HostDocument(const QString &title, QWidget *parent = nullptr);

    QString title() const { return documentTitle; }
    // Empty until the document was opened from or saved to a file.
    QString filePath() const { return path; }

    // Reads the file's text; the title becomes the file's name.
    bool load(const QString &filePath, QString *error);
    // Writes the text to the file (replacing it) and keeps the path.
    bool save(const QString &filePath, QString *error);

    // A picture of the page scaled to the size, as a host's preview would be.
    QImage thumbnail(const QSize &size) const;
    // What making a picture takes at least, as for a large model (default 0).
    static void setThumbnailDelayMs(int ms);

    // Views of the document: each has a name and a kind whose meaning is
    // the host's. A document starts with one view, "Default", of kind 0.
    void addView(const QString &name, int kind);
    QStringList viewNames() const;
    // -1 for a view the document does not have.
    int viewKind(const QString &name) const;
    QString currentView() const { return current; }
    bool setCurrentView(const QString &name);

private:
    QString documentTitle;
    QString path;
    QList<QPair<QString, int>> views{{QStringLiteral("Default"), 0}};
    QString current = QStringLiteral("Default");
};

} // namespace HostKit
