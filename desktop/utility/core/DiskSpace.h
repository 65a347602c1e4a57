#pragma once

#include <QDir>
#include <QString>

#include <cstdint>

// Free space of the volume holding a directory. Any thread.
namespace DiskSpace {

constexpr uint64_t MinimumVolumeBytes = 1073741824;   // 1 GiB
constexpr uint64_t MaximumReserveBytes = 5368709120;  // 5 GiB
constexpr uint64_t UserMarginBytes = 104857600;       // 100 MiB

// The conservative figure of availableRecordingBytes from the three volume
// figures: 0 for a tiny or nearly full volume.
uint64_t recordingBytesFor(uint64_t availableToUser, uint64_t totalBytes, uint64_t freeBytes);

} // namespace DiskSpace

// Asks the system for the free space of the volume holding dir: bytes
// available to this user, total bytes, free bytes. The variables are written
// only on success.
bool diskFreeSpace(const QDir &dir, uint64_t &availableToUser, uint64_t &totalBytes, uint64_t &freeBytes);

// How many bytes a recording in dir may still use, leaving room for the
// system and other programs; 0 when the volume cannot be read or is too full.
uint64_t availableRecordingBytes(const QDir &dir);

// The mount point of the volume holding path ("/" stays "/"), for a path that
// does not exist yet that of its nearest existing folder; empty when unknown.
QString volumeRootName(const QString &path);
