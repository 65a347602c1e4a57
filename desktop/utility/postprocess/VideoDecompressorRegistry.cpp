/*
 * Keeps the process-wide list of decompressor creators, which starts with the uncompressed RGB
 * one. One mutex guards each access to the list.
 */
#include "postprocess/VideoDecompressorRegistry.h"

#include "postprocess/UncompressedRgbDecompressor.h"

#include <QMutex>

#include <vector>

namespace {

QMutex registryMutex;

std::vector<VideoDecompressorRegistry::Creator> &entries()
{
    static std::vector<VideoDecompressorRegistry::Creator> list{
        [] { return std::unique_ptr<VideoDecompressor>(new UncompressedRgbDecompressor); }};
    return list;
}

} // namespace

namespace VideoDecompressorRegistry {

int count()
{
    QMutexLocker lock(&registryMutex);
    return int(entries().size());
}

std::unique_ptr<VideoDecompressor> open(int index)
{
    // Copied under the lock but called after its release, so a creator may itself use the registry
    // without deadlock.
    Creator creator;
    {
        QMutexLocker lock(&registryMutex);
        if (index < 0 || size_t(index) >= entries().size())
            return nullptr;
        creator = entries()[size_t(index)];
    }
    return creator();
}

void add(Creator creator)
{
    QMutexLocker lock(&registryMutex);
    entries().push_back(std::move(creator));
}

} // namespace VideoDecompressorRegistry
