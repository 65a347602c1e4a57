#pragma once

#include "tessaline/Error.h"
#include "tessaline/Export.h"
#include "tessaline/String.h"
#include "tessaline/Variant.h"

#include <cstddef>

namespace Tessaline {

class Attribute;
class Waypoint;

// Writes waypoints as UTF-8 XML into one growing buffer, indenting one space
// per nesting level. A single waypoint element is the body of a report; the
// document operations wrap waypoints in the root "tessaline". Text the XML
// cannot carry (control characters, broken UTF-8 or UTF-16) is replaced by
// U+FFFD so that a reader never rejects the result. One writer per waypoint,
// used by one thread.
class TESSALINE_API StreamWriter {
public:
    // Type names indexed by Variant::Type.
    static const char *const _variantTypes[18];

    StreamWriter();
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    // Drops the output; the nesting level stays.
    void writeReset();
    // The text written so far; never null.
    const char *output() const;

    // Appends markup unchanged; InvalidArgument for null or empty text.
    Error writeCharacters(const char *text);
    // Appends text with the XML escapes; InvalidArgument for null or empty.
    Error writeEscapedCharacters(const char *text);
    Error writeIndent(int count);
    // InvalidState unless outside a document.
    Error writeStartDocument();
    // InvalidState unless directly inside the root.
    Error writeEndDocument();
    // InvalidArgument for None or a value outside the table.
    Error writeVariantType(Variant::Type type);
    // The value's text without quotes; InvalidArgument for None and images.
    Error writeVariantValue(const Variant &value);
    // An image element: Base64 PNG for an image value, else a reference to
    // the file named by the value's text.
    Error writeImage(const Variant &value);
    Error writeAttribute(const Attribute *attribute);
    Error writeWaypoint(const Waypoint *waypoint);

    // The UTF-8 form of the text, valid until the next call on this writer.
    const char *toUTF8(const String &text);

private:
    Error extend_buffer_if_needed(size_t required);
    Error append(const char *text, size_t size);
    Error append(const char *text);

    char *m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_length = 0;
    int m_level = 0;
    char *m_scratch = nullptr;
    size_t m_scratchCapacity = 0;
};

} // namespace Tessaline
