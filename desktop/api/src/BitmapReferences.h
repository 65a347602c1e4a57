#pragma once

#include "tessaline/Bitmap.h"

#include <map>
#include <mutex>

namespace Tessaline {

// The process-wide count of images sharing each bitmap. Any thread may
// call it; one lock guards the table.
class BitmapReferences {
public:
    static BitmapReferences &instance();

    // Counts one more holder (entering the bitmap with 1 when new).
    void retain(BitmapHandle bitmap);
    // Drops one holder; the last one (or a bitmap never entered) deletes it.
    void release(BitmapHandle bitmap);

private:
    std::mutex m_mutex;
    std::map<BitmapHandle, unsigned int> m_counts;
};

} // namespace Tessaline
