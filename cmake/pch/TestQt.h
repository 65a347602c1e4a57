// The precompiled header of the test programs built on Qt: everything of
// TestCommon.h and the Qt modules the recorder's tests use.
#pragma once

#include "TestCommon.h"

#include <QtCore>
#include <QtGui>
#include <QtNetwork>
#include <QtTest>
#include <QtWidgets>
