// The precompiled header of the test programs built on Qt: everything of
// TestCommon.h and the Qt classes that most of the recorder's tests use.
// Whole modules would make a header of several hundred megabytes, which
// each file then spends seconds loading.
#pragma once

#include "TestCommon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
