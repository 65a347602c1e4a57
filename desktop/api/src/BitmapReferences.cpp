#include "BitmapReferences.h"

namespace Tessaline {

BitmapReferences &BitmapReferences::instance()
{
    // Never destroyed: images in static storage may be released after the
    // table would otherwise have gone.
    static auto *table = new BitmapReferences;
    return *table;
}

void BitmapReferences::retain(BitmapHandle bitmap)
{
    std::lock_guard lock(m_mutex);
    ++m_counts[bitmap];
}

void BitmapReferences::release(BitmapHandle bitmap)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(bitmap);
        if (it != m_counts.end() && it->second >= 2) {
            --it->second;
            return;
        }
        if (it != m_counts.end())
            m_counts.erase(it);
    }
    deleteBitmap(bitmap);
}

} // namespace Tessaline
