#include "tessaline/Bitmap.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace Tessaline {

struct BitmapObject {
    int width;
    int height;
    std::vector<unsigned int> pixels;
};

namespace {

// Handles are checked against the set of live bitmaps before use, so that a
// stale or foreign pointer is refused rather than read.
struct LiveBitmaps {
    std::mutex mutex;
    std::set<BitmapObject *> objects;
};

LiveBitmaps &liveBitmaps()
{
    // Never destroyed: images in static storage may let go of their bitmaps
    // after this table would otherwise have been torn down.
    static auto *table = new LiveBitmaps;
    return *table;
}

} // namespace

BitmapHandle createBitmap(int width, int height, const unsigned int *pixels)
{
    if (width < 1 || height < 1)
        return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count > std::numeric_limits<size_t>::max() / sizeof(unsigned int))
        return nullptr;
    try {
        auto *object = new BitmapObject{width, height, {}};
        try {
            object->pixels.resize(count);
            if (pixels)
                std::memcpy(object->pixels.data(), pixels, count * sizeof(unsigned int));
            LiveBitmaps &live = liveBitmaps();
            std::lock_guard lock(live.mutex);
            live.objects.insert(object);
        } catch (...) {
            delete object;
            return nullptr;
        }
        return object;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool getBitmapSize(BitmapHandle bitmap, int *width, int *height)
{
    LiveBitmaps &live = liveBitmaps();
    std::lock_guard lock(live.mutex);
    if (!bitmap || !live.objects.count(bitmap))
        return false;
    if (width)
        *width = bitmap->width;
    if (height)
        *height = bitmap->height;
    return true;
}

const unsigned int *bitmapPixels(BitmapHandle bitmap)
{
    LiveBitmaps &live = liveBitmaps();
    std::lock_guard lock(live.mutex);
    if (!bitmap || !live.objects.count(bitmap))
        return nullptr;
    return bitmap->pixels.data();
}

bool deleteBitmap(BitmapHandle bitmap)
{
    {
        LiveBitmaps &live = liveBitmaps();
        std::lock_guard lock(live.mutex);
        if (!bitmap || live.objects.erase(bitmap) == 0)
            return false;
    }
    delete bitmap;
    return true;
}

} // namespace Tessaline
