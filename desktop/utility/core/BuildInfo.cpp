#include "core/BuildInfo.h"

#ifndef VIDORRA_BUILD_NUMBER
#define VIDORRA_BUILD_NUMBER "0"
#endif

namespace BuildInfo {

QString versionText()
{
    return QStringLiteral("3.6 (Vidorra Recorder)");
}

QString buildText()
{
    // __DATE__ pads a one-digit day with a second blank.
    return QStringLiteral(__DATE__ " " __TIME__ " (" VIDORRA_BUILD_NUMBER ")").simplified();
}

} // namespace BuildInfo
