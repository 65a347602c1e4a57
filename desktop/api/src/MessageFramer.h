#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace Tessaline {

// Cuts the bytes the recorder sends over the pipe into its messages, each
// ended by one NUL byte. A message that has not come whole waits for the
// rest; the buffer grows as long as a message needs. Empty messages are
// skipped.
//
// Owned and used by one thread (the controller's reader).
class MessageFramer {
public:
    static constexpr std::size_t kInitialBytes = 1024;

    MessageFramer();

    // Where the next bytes received go, and how many fit: never none.
    char *space() { return m_buffer.data() + m_pending; }
    std::size_t spaceSize() const { return m_buffer.size() - m_pending; }

    // Takes the count bytes written at space() and hands each message that is
    // now whole to handle, in order. False when the buffer would have to grow
    // and cannot: the messages stop there.
    bool received(std::size_t count, const std::function<void(const char *message)> &handle);

    // Forgets a message cut short (the connection broke).
    void clear() { m_pending = 0; }

private:
    std::vector<char> m_buffer;
    std::size_t m_pending = 0;
};

} // namespace Tessaline
