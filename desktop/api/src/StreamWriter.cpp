/*
 * Builds an XML document in a growing, NUL-terminated memory buffer. A caller opens the document,
 * writes waypoints and closes it; writeWaypoint walks the attribute list, and writeAttribute calls
 * itself for nested attributes. Everything ends up in append, the one place that copies text into
 * the buffer. m_level carries the nesting depth between methods: it is 0 outside a document, and
 * each writer that raises it puts it back before it returns. Strings pass through a second,
 * reusable scratch buffer on their way to UTF-8.
 */
#include "tessaline/StreamWriter.h"

#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Metadata.h"
#include "tessaline/Waypoint.h"

#include "NumberText.h"
#include "TextCodec.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace Tessaline {

namespace {

constexpr size_t kBufferStep = 4096;
constexpr size_t kFirstScratch = 1024;
// Has static lifetime, so it can be handed out in place of a buffer that does not exist yet.
const char kEmpty[] = "";

// Within one element only a failed allocation is worth reporting: the
// other failures of intermediate writes (an empty text) are expected and
// harmless, but a lost piece of the element must not pass as success.
class FirstFailure {
public:
    void note(Error error)
    {
        if (error == OutOfMemory)
            m_error = error;
    }
    // An allocation failure noted earlier wins over the result of the last write. The test relies
    // on NoError being zero.
    Error or_(Error last) const { return m_error ? m_error : last; }

private:
    Error m_error = NoError;
};

// Makes UTF-8 text fit for XML content and attribute values, one decoded character at a time: a<b
// becomes a&lt;b. The output is well-formed UTF-8 even when the input is not, because broken bytes
// are replaced one by one.
std::string escaped(const char *text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    std::string out;
    out.reserve(length + length / 8);
    for (size_t pos = 0; pos < length;) {
        size_t consumed;
        const char32_t c = TextCodec::decodeUtf8(bytes, length, pos, consumed);
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Written as references: a reader would turn them into spaces
        // inside an attribute value.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // XML 1.0 does not allow these characters even as references, so they are replaced. A
            // genuine U+FFFD in the text also decodes to kReplacement, but with consumed = 3, and
            // so takes the last branch and is copied like other text.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
                TextCodec::appendUtf8(out, TextCodec::kReplacement);
            else if (c == TextCodec::kReplacement && consumed == 1)
                TextCodec::appendUtf8(out, TextCodec::kReplacement); // broken sequence
            else
                out.append(text + pos, consumed);
        }
        pos += consumed;
    }
    return out;
}

// Formats the compound types, for which Variant::toString gives empty text. The results hold only
// digits, letters, signs, commas, points and parentheses, so writeVariantValue appends them
// without escaping. Any other type gives an empty string.
std::string valueText(const Variant &value)
{
    using T = Variant::Type;
    using NumberText::formatG;
    switch (value.type()) {
    case T::Color: {
        const Color c = value.toColor();
        if (c.alpha >= 255)
            return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
        // Alpha is scaled from 0..255 to 0..1: red with alpha 128 becomes
        // "rgba(255,0,0,0.501961)". Opaque colors take the shorter form above.
        return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
               formatG(c.alpha / 255.0) + ")";
    }
    case T::Point: {
        const Point p = value.toPoint();
        return std::to_string(p.x) + "," + std::to_string(p.y);
    }
    case T::PointF: {
        const PointF p = value.toPointF();
        return formatG(p.x) + "," + formatG(p.y);
    }
    case T::Rectangle: {
        const Rectangle r = value.toRectangle();
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height);
    }
    case T::RectangleF: {
        const RectangleF r = value.toRectangleF();
        return formatG(r.x) + "," + formatG(r.y) + "," + formatG(r.width) + "," + formatG(r.height);
    }
    case T::Vector2D: {
        const Vector2D v = value.toVector2D();
        return formatG(v.x) + "," + formatG(v.y);
    }
    case T::Vector3D: {
        const Vector3D v = value.toVector3D();
        return formatG(v.x) + "," + formatG(v.y) + "," + formatG(v.z);
    }
    case T::Box3D: {
        const Box3D b = value.toBox3D();
        std::string text;
        for (int i = 0; i < 6; ++i) {
            if (i)
                text += ',';
            text += formatG(b.values[i]);
        }
        return text;
    }
    default:
        return std::string();
    }
}

} // namespace

// Indexed by the numeric value of Variant::Type, so the order must match that enum. Some
// neighbours share a name, such as the two "real" entries, so the written type does not tell the
// C++ type apart.
const char *const StreamWriter::_variantTypes[18] = {
    "none",   "int32", "uint32", "bool", "int64", "uint64",   "real",     "real",  "string",
    "color",  "point", "point",  "rect", "rect",  "vector2D", "vector3D", "box3D", "image",
};

StreamWriter::StreamWriter() = default;

StreamWriter::~StreamWriter()
{
    std::free(m_buffer);
    std::free(m_scratch);
}

// Drops the collected text but leaves m_level alone, so a document that is open stays open and
// later elements keep their indentation. Pointers from output() are invalid afterwards.
void StreamWriter::writeReset()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

// Never null. The pointer is good only until the next write or reset, because growing the buffer
// may move it.
const char *StreamWriter::output() const { return m_buffer ? m_buffer : kEmpty; }

// required counts the terminating NUL as well. The capacity never shrinks here.
Error StreamWriter::extend_buffer_if_needed(size_t required)
{
    if (m_buffer && m_capacity >= required)
        return NoError;
    // Keeps the rounding below from wrapping around to a small capacity.
    if (required > std::numeric_limits<size_t>::max() - kBufferStep)
        return OutOfMemory;
    // Rounds up to whole steps: 5000 required bytes give (5000 + 4095) / 4096 = 2 steps, or 8192
    // bytes.
    const size_t capacity = (required + kBufferStep - 1) / kBufferStep * kBufferStep;
    // On failure the text written so far stays as it was.
    char *grown = static_cast<char *>(std::realloc(m_buffer, capacity));
    if (!grown)
        return OutOfMemory;
    // A fresh block is uninitialised, and output() must find a terminated string in it.
    if (!m_buffer)
        grown[0] = '\0';
    m_buffer = grown;
    m_capacity = capacity;
    return NoError;
}

// The text must not point into m_buffer, since the buffer may move before the copy. m_length
// excludes the NUL, which is rewritten after each append so that output() can be read at any
// moment.
Error StreamWriter::append(const char *text, size_t size)
{
    // Rearranged so that the test itself cannot overflow; the 1 is for the NUL.
    if (size > std::numeric_limits<size_t>::max() - m_length - 1)
        return OutOfMemory;
    if (const Error error = extend_buffer_if_needed(m_length + size + 1))
        return error;
    std::memcpy(m_buffer + m_length, text, size);
    m_length += size;
    m_buffer[m_length] = '\0';
    return NoError;
}

Error StreamWriter::append(const char *text) { return append(text, std::strlen(text)); }

// Writes the text as it is, so the caller must know that it needs no escaping. Null and empty text
// are reported as InvalidArgument, which the element writers pass to FirstFailure and thereby
// ignore.
Error StreamWriter::writeCharacters(const char *text)
{
    if (!text || !*text)
        return InvalidArgument;
    return append(text);
}

Error StreamWriter::writeEscapedCharacters(const char *text)
{
    if (!text || !*text)
        return InvalidArgument;
    try {
        const std::string out = escaped(text);
        return append(out.data(), out.size());
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
}

// One space for each level; zero or a negative count writes nothing and is no error.
Error StreamWriter::writeIndent(int count)
{
    if (count <= 0)
        return NoError;
    try {
        const std::string spaces(static_cast<size_t>(count), ' ');
        return append(spaces.data(), spaces.size());
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
}

// Valid only at level 0. Afterwards the level is 1, which indents the waypoints by one space
// inside the root element and is the state that writeEndDocument demands.
Error StreamWriter::writeStartDocument()
{
    if (m_level != 0)
        return InvalidState;
    m_level = 1;
    append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    return append("<tessaline>\n");
}

Error StreamWriter::writeEndDocument()
{
    if (m_level != 1)
        return InvalidState;
    m_level = 0;
    return append("</tessaline>\n");
}

Error StreamWriter::writeVariantType(Variant::Type type)
{
    const int index = static_cast<int>(type);
    // Index 0 is "none", which has no written form; 18 is the size of the table.
    if (index <= 0 || index >= 18)
        return InvalidArgument;
    return append(_variantTypes[index]);
}

// Tries the plain text form first and falls back to valueText for the compound types. None and
// Image are refused: the first has no value, and the second is written by writeImage as an element
// of its own.
Error StreamWriter::writeVariantValue(const Variant &value)
{
    const Variant::Type type = value.type();
    if (type == Variant::Type::None || type == Variant::Type::Image)
        return InvalidArgument;
    const String text = value.toString();
    if (!text.isEmpty())
        return writeEscapedCharacters(toUTF8(text));
    // An empty string is a legitimate value and leaves the attribute as value="".
    if (type == Variant::Type::String)
        return NoError;
    try {
        const std::string formatted = valueText(value);
        const Error error = append(formatted.data(), formatted.size());
        return error == OutOfMemory ? error : NoError;
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
}

// Called between the tags of an open attribute element, hence the extra level. An Image is
// embedded as Base64 PNG; a value of another type, such as the text of a picture attribute, is
// written as the src of an empty image element.
Error StreamWriter::writeImage(const Variant &value)
{
    const int outer = m_level;
    FirstFailure failure;
    if (value.type() != Variant::Type::Image) {
        failure.note(writeIndent(outer + 1));
        failure.note(append("<image src=\""));
        failure.note(writeEscapedCharacters(toUTF8(value.toString())));
        return failure.or_(append("\"/>\n"));
    }
    m_level = outer + 1;
    failure.note(writeIndent(m_level));
    failure.note(append("<image content-encoding=\"base64\" content-type=\"image/png\">\n"));
    // Base64 needs no escaping; a null image leaves the element empty.
    failure.note(writeCharacters(toUTF8(value.toImage().toBase64())));
    failure.note(writeIndent(m_level));
    const Error last = append("</image>\n");
    m_level = outer;
    return failure.or_(last);
}

// Writes one attribute in the shortest form that fits: closed at once when the value goes into the
// tag, or with a body when there is an image or there are subattributes. The variable open records
// whether the start tag has already been ended with ">", and so decides between "/>" and a closing
// tag.
Error StreamWriter::writeAttribute(const Attribute *attribute)
{
    if (!attribute)
        return InvalidArgument;
    const int level = m_level;
    FirstFailure failure;
    failure.note(writeIndent(level));
    failure.note(append("<attribute"));
    if (!attribute->name().isEmpty()) {
        failure.note(append(" name=\""));
        failure.note(writeEscapedCharacters(toUTF8(attribute->name())));
        failure.note(append("\""));
    }
    bool open = false;
    const Variant &value = attribute->value();
    if (value.type() != Variant::Type::None) {
        // The name can override the value's type: a string stored under "ToolIcon" is written as
        // an image reference.
        const Variant::Type written =
            Metadata::hasImageValue(attribute->name()) ? Variant::Type::Image : value.type();
        // Plain strings carry no type, so a missing type together with a value means string.
        if (written == Variant::Type::Image || value.type() != Variant::Type::String) {
            failure.note(append(" type=\""));
            failure.note(writeVariantType(written));
            failure.note(append("\""));
        }
        if (written == Variant::Type::Image) {
            failure.note(append(">\n"));
            open = true;
            failure.note(writeImage(value));
        } else {
            failure.note(append(" value=\""));
            failure.note(writeVariantValue(value));
            failure.note(append("\""));
        }
    }
    if (attribute->hasSubattributes()) {
        if (!open) {
            failure.note(append(">\n"));
            open = true;
        }
        m_level = level + 1;
        failure.note(writeIndent(m_level));
        failure.note(append("<subattributes>\n"));
        // Two levels down: one for the subattributes tag and one for the attributes in it. From
        // level 3 the tag is indented by 4 spaces and its entries by 5. A null entry is skipped,
        // as its InvalidArgument is not noted.
        m_level = level + 2;
        const AttributeList *list = attribute->subattributes();
        for (int i = 0; i < list->count(); ++i)
            failure.note(writeAttribute(list->at(i)));
        m_level = level + 1;
        failure.note(writeIndent(m_level));
        failure.note(append("</subattributes>\n"));
        m_level = level;
    }
    if (!open)
        return failure.or_(append("/>\n"));
    failure.note(writeIndent(level));
    return failure.or_(append("</attribute>\n"));
}

// Starts at the current level and restores it at the end, so calls can follow one another. Without
// attributes the element closes itself, and m_level is not touched at all.
Error StreamWriter::writeWaypoint(const Waypoint *waypoint)
{
    if (!waypoint)
        return InvalidArgument;
    const int level = m_level;
    FirstFailure failure;
    failure.note(writeIndent(level));
    failure.note(append("<waypoint category=\""));
    failure.note(writeEscapedCharacters(toUTF8(waypoint->category())));
    failure.note(append(("\" timestamp=\"" + std::to_string(waypoint->time()) + "\"").c_str()));
    // A duration of 0 is expressed by leaving the attribute out.
    if (waypoint->duration() != 0)
        failure.note(append((" duration=\"" + std::to_string(waypoint->duration()) + "\"").c_str()));
    if (!waypoint->hasAttributes())
        return failure.or_(append("/>\n"));
    failure.note(append(">\n"));
    m_level = level + 1;
    failure.note(writeIndent(m_level));
    failure.note(append("<attributes>\n"));
    m_level = level + 2;
    const AttributeList *list = waypoint->attributes();
    for (int i = 0; i < list->count(); ++i)
        failure.note(writeAttribute(list->at(i)));
    m_level = level + 1;
    failure.note(writeIndent(m_level));
    failure.note(append("</attributes>\n"));
    m_level = level;
    failure.note(writeIndent(level));
    return failure.or_(append("</waypoint>\n"));
}

// The result lies in m_scratch and is overwritten or freed by the next call, so use it at once and
// never hold two results together. It does not depend on the String, which may therefore be a
// temporary.
const char *StreamWriter::toUTF8(const String &text)
{
    if (text.isEmpty())
        return kEmpty;
    std::string utf8;
    try {
        utf8 = TextCodec::toUtf8(text);
    } catch (const std::bad_alloc &) {
        return kEmpty;
    }
    const size_t needed = utf8.size() + 1;
    if (m_scratchCapacity < needed) {
        // Capacity doubles from 1024 until the text fits: 5000 bytes lead to 8192.
        size_t capacity = m_scratchCapacity ? m_scratchCapacity : kFirstScratch;
        while (capacity < needed)
            capacity *= 2;
        // A new block instead of realloc, because the old contents need not be kept. The old block
        // is freed only after success, so a failure leaves the scratch buffer usable.
        char *grown = static_cast<char *>(std::malloc(capacity));
        if (!grown)
            return kEmpty;
        std::free(m_scratch);
        m_scratch = grown;
        m_scratchCapacity = capacity;
    }
    std::memcpy(m_scratch, utf8.c_str(), needed);
    return m_scratch;
}

} // namespace Tessaline
