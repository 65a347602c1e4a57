#include "tessaline/String.h"

#include "TextCodec.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Tessaline {

// One allocation: this header followed by the NUL-terminated UTF-16 text.
// The count travels with the buffer so that copies on different threads need
// no shared table and no lock.
struct StringBuffer {
    std::atomic<unsigned int> references;
    std::atomic<wchar_t *> wide; // made on first request, freed with the buffer
    unsigned int length;

    char16_t *text() { return reinterpret_cast<char16_t *>(this + 1); }

    // Allocation failure gives null, which reads as the empty text.
    static StringBuffer *create(const std::u16string &text)
    {
        if (text.empty())
            return nullptr;
        void *memory = std::malloc(sizeof(StringBuffer) + (text.size() + 1) * sizeof(char16_t));
        if (!memory)
            return nullptr;
        auto *buffer = new (memory) StringBuffer{{1u}, {nullptr}, static_cast<unsigned int>(text.size())};
        std::memcpy(buffer->text(), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return buffer;
    }

    void destroy()
    {
        delete[] wide.load(std::memory_order_acquire);
        this->~StringBuffer();
        std::free(this);
    }
};

namespace {
const char16_t kEmptyUtf16[1] = {0};
const wchar_t kEmptyWide[1] = {0};
} // namespace

String::String() = default;

String::String(const String &other) : m_buffer(other.m_buffer)
{
    if (m_buffer)
        m_buffer->references.fetch_add(1, std::memory_order_relaxed);
}

String::String(const wchar_t *text) : m_buffer(StringBuffer::create(TextCodec::fromWide(text))) {}

String::String(const unsigned short *text) : m_buffer(StringBuffer::create(TextCodec::fromUtf16(text))) {}

String::~String() { release(); }

String &String::operator=(const String &other) { return assign(other); }
String &String::operator=(const wchar_t *text) { return assign(text); }
String &String::operator=(const unsigned short *text) { return assign(text); }

String &String::assign(const String &other)
{
    // Take the new reference before dropping the old one: self-assignment
    // must not free the buffer.
    if (other.m_buffer)
        other.m_buffer->references.fetch_add(1, std::memory_order_relaxed);
    adopt(other.m_buffer);
    return *this;
}

// The new buffer is built before the old one goes, so text that points into
// this string's own buffer is copied safely.
String &String::assign(const wchar_t *text)
{
    adopt(StringBuffer::create(TextCodec::fromWide(text)));
    return *this;
}

String &String::assign(const unsigned short *text)
{
    adopt(StringBuffer::create(TextCodec::fromUtf16(text)));
    return *this;
}

void String::adopt(StringBuffer *buffer)
{
    StringBuffer *old = m_buffer;
    m_buffer = buffer;
    if (old && old->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        old->destroy();
}

void String::release() { adopt(nullptr); }

void String::clear() { release(); }

unsigned int String::length() const { return m_buffer ? m_buffer->length : 0; }

bool String::isEmpty() const { return length() == 0; }

bool String::cmp(const String &other) const
{
    if (m_buffer == other.m_buffer)
        return true;
    const unsigned int count = length();
    if (count != other.length())
        return false;
    return count == 0 || std::memcmp(m_buffer->text(), other.m_buffer->text(), count * sizeof(char16_t)) == 0;
}

bool String::operator==(const String &other) const { return cmp(other); }
bool String::operator==(const wchar_t *text) const { return cmp(String(text)); }
bool String::operator==(const unsigned short *text) const { return cmp(String(text)); }
bool String::operator!=(const String &other) const { return !cmp(other); }
bool String::operator!=(const wchar_t *text) const { return !cmp(String(text)); }
bool String::operator!=(const unsigned short *text) const { return !cmp(String(text)); }

String::operator const unsigned short *() const
{
    const char16_t *text = m_buffer ? m_buffer->text() : kEmptyUtf16;
    return reinterpret_cast<const unsigned short *>(text);
}

String::operator const wchar_t *() const
{
    if (!m_buffer)
        return kEmptyWide;
    wchar_t *wide = m_buffer->wide.load(std::memory_order_acquire);
    if (wide)
        return wide;
    const std::wstring converted = TextCodec::toWide(m_buffer->text(), m_buffer->length);
    wchar_t *made = new (std::nothrow) wchar_t[converted.size() + 1];
    if (!made)
        return kEmptyWide;
    std::memcpy(made, converted.c_str(), (converted.size() + 1) * sizeof(wchar_t));
    // Another thread may have published its copy first; keep that one.
    if (m_buffer->wide.compare_exchange_strong(wide, made, std::memory_order_acq_rel))
        return made;
    delete[] made;
    return wide;
}

} // namespace Tessaline
