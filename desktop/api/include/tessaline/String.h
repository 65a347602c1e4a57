#pragma once

#include "tessaline/Export.h"

namespace Tessaline {

struct StringBuffer;

// Immutable UTF-16 text whose buffer is shared between copies. Every change
// replaces the buffer, so copies on other threads keep reading what they had;
// the reference count lives with the buffer and is atomic, so copies may be
// made and dropped on any thread. One String object itself is not meant to be
// changed by two threads at once.
//
// Raw text comes as wchar_t (UTF-32 on this platform) or as unsigned short
// (UTF-16); both are NUL-terminated and behave alike.
class TESSALINE_API String {
public:
    String();
    String(const String &other);
    String(const wchar_t *text);
    String(const unsigned short *text);
    ~String();

    String &operator=(const String &other);
    String &operator=(const wchar_t *text);
    String &operator=(const unsigned short *text);
    String &assign(const String &other);
    String &assign(const wchar_t *text);
    String &assign(const unsigned short *text);

    void clear();

    // UTF-16 code units before the terminator.
    unsigned int length() const;
    bool isEmpty() const;

    // Equal code unit by code unit (case matters); null equals empty.
    bool cmp(const String &other) const;

    bool operator==(const String &other) const;
    bool operator==(const wchar_t *text) const;
    bool operator==(const unsigned short *text) const;
    bool operator!=(const String &other) const;
    bool operator!=(const wchar_t *text) const;
    bool operator!=(const unsigned short *text) const;

    // Never null: an empty String gives a static empty text. The wchar_t form
    // is made once per buffer and lives as long as the buffer.
    operator const wchar_t *() const;
    operator const unsigned short *() const;

private:
    void release();
    void adopt(StringBuffer *buffer);

    StringBuffer *m_buffer = nullptr;
};

} // namespace Tessaline
