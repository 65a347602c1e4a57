/*
 * A plain text editor that serves as a document: it loads and saves its text as UTF-8, draws a
 * thumbnail of itself and keeps a list of named views. The path and the modified flag change only
 * once a load or save has succeeded. viewKind answers -1 for an unknown name, and addView and
 * setCurrentView rely on that.
 */
#include "HostDocument.h"

#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QThread>

namespace HostKit {

namespace {

// Shared by all documents; zero or less means no delay.
int thumbnailDelayMs = 0;

} // namespace

void HostDocument::setThumbnailDelayMs(int ms)
{
    thumbnailDelayMs = ms;
}

HostDocument::HostDocument(const QString &title, QWidget *parent)
    : QPlainTextEdit(parent),
      documentTitle(title)
{
    setObjectName(title);
}

bool HostDocument::load(const QString &filePath, QString *error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(filePath, file.errorString());
        return false;
    }
    setPlainText(QString::fromUtf8(file.readAll()));
    path = QFileInfo(filePath).absoluteFilePath();
    // The title becomes the bare file name, so "/tmp/a.txt" gives "a.txt". save() leaves the title
    // as it is.
    documentTitle = QFileInfo(filePath).fileName();
    setObjectName(documentTitle);
    document()->setModified(false);
    return true;
}

bool HostDocument::save(const QString &filePath, QString *error)
{
    // Written beside and renamed, so that a failed save keeps the old file.
    QSaveFile file(filePath);
    // The steps stop at the first failure; without a successful commit the target file is not
    // replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(toPlainText().toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot save %1: %2").arg(filePath, file.errorString());
        return false;
    }
    path = QFileInfo(filePath).absoluteFilePath();
    document()->setModified(false);
    return true;
}

QImage HostDocument::thumbnail(const QSize &size) const
{
    if (thumbnailDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(thumbnailDelayMs));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Rendered from the widget, also while it is hidden behind another tab.
    const QPixmap page = const_cast<HostDocument *>(this)->grab();
    // The page keeps its proportions: 800 by 600 in a 200 by 200 picture becomes 200 by 150 at the
    // top, with white below.
    if (!page.isNull())
        painter.drawPixmap(0, 0, page.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setPen(Qt::darkBlue);
    // A one-pixel outline reaches one pixel past the rectangle's size, so without the adjustment
    // the right and bottom edges would fall outside the picture.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.drawText(picture.rect(), Qt::AlignCenter, documentTitle);
    return picture;
}

void HostDocument::addView(const QString &name, int kind)
{
    // Names are unique: adding one again changes nothing and keeps its first kind.
    if (viewKind(name) < 0)
        views.append({name, kind});
}

QStringList HostDocument::viewNames() const
{
    QStringList names;
    for (const auto &view : views)
        names.append(view.first);
    return names;
}

int HostDocument::viewKind(const QString &name) const
{
    for (const auto &view : views)
        if (view.first == name)
            return view.second;
    return -1;
}

bool HostDocument::setCurrentView(const QString &name)
{
    if (viewKind(name) < 0)
        return false;
    current = name;
    return true;
}

} // namespace HostKit
