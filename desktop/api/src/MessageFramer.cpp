/*
 * Scans the received bytes for NUL, hands over whole messages and keeps the unfinished rest for
 * the next call.
 */
#include "MessageFramer.h"

#include <cstring>
#include <new>

namespace Tessaline {

MessageFramer::MessageFramer() : m_buffer(kInitialBytes) {}

bool MessageFramer::received(std::size_t count, const std::function<void(const char *message)> &handle)
{
    m_pending += count;
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_pending; ++i) {
        if (m_buffer[i] != '\0')
            continue;
        if (i > start)
            handle(m_buffer.data() + start);
        start = i + 1;
    }
    // With "ab", NUL, "c" pending, start is 3 and "c" moves to the front. The buffer doubles only
    // when full without any NUL.
    if (start > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + start, m_pending - start);
        m_pending -= start;
    } else if (m_pending == m_buffer.size()) {
        try {
            m_buffer.resize(m_buffer.size() * 2);
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    return true;
}

} // namespace Tessaline
