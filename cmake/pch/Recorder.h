// The precompiled header of the recorder's libraries: the Qt classes and
// standard headers that most of their files include. Only these: a header of
// whole modules is several hundred megabytes, which each file would then
// spend seconds loading.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>
