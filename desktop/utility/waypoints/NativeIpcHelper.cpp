/*
 * Announces the recorder to local programs and drives its ready event. publish() opens the event
 * and writes the settings; the other event methods work on the handle it leaves behind. A null
 * handle means the event is not open, so calls before publish() or after closeReadyEvent() have no
 * effect.
 */
#include "waypoints/NativeIpcHelper.h"

#include "ipc/IpcNames.h"
#include "ipc/NamedEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace {

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

NativeIpcHelper *NativeIpcHelper::create()
{
    return new NativeIpcHelper;
}

void NativeIpcHelper::destroy(NativeIpcHelper *helper)
{
    delete helper;
}

QString NativeIpcHelper::pipeName()
{
    return fromView(IpcNames::controlPipeName);
}

NativeIpcHelper::NativeIpcHelper()
{
    readyEvent.name = fromView(IpcNames::readyEventName);
}

NativeIpcHelper::~NativeIpcHelper() = default;

void NativeIpcHelper::publish()
{
    pipe = pipeName();
    auto event = std::make_unique<NamedEvent>(readyEvent.name.toStdString());
    // An event that could not be opened is discarded, so the other methods need to test just the
    // handle.
    if (event->isValid())
        readyEvent.handle = std::move(event);

    // Outside the group the application settings use: other programs read these.
    QSettings settings;
    // The quotes keep a program path that contains blanks in one piece when the command is run.
    settings.setValue(QStringLiteral("IPC/Command"),
                      QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationFilePath())
                          + QStringLiteral("\" -hide"));
    settings.setValue(QStringLiteral("IPC/Pipe"), pipe);
    settings.setValue(QStringLiteral("IPC/PipeEvent"), readyEvent.name);
}

void NativeIpcHelper::setReadyEvent()
{
    if (readyEvent.handle)
        readyEvent.handle->set();
}

void NativeIpcHelper::resetReadyEvent()
{
    if (readyEvent.handle)
        readyEvent.handle->reset();
}

void NativeIpcHelper::closeReadyEvent()
{
    // Drops this process's handle without resetting the event first.
    readyEvent.handle.reset();
}

bool NativeIpcHelper::isReadyEventSet() const
{
    return readyEvent.handle && readyEvent.handle->isSet();
}

int NativeIpcHelper::readyWatchDescriptor()
{
    // -1 tells the caller to fall back on a timer.
    return readyEvent.handle ? readyEvent.handle->watchDescriptor() : -1;
}

void NativeIpcHelper::drainReadyWatch()
{
    if (readyEvent.handle)
        readyEvent.handle->drainWatch();
}
