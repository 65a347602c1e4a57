/*
 * Holds one value of a changing type and converts it on request. Scalars sit directly in the slot;
 * strings, images and the geometric types live in a reference-counted Holder on the heap that
 * copies of the Variant share. A Holder's value is not changed once made: each setValue releases
 * the old one through clear() and installs a new value, so sharing is invisible to callers. The
 * conversion methods report no errors but return zero, false or a default object when the stored
 * type or text does not fit.
 */
#include "tessaline/Variant.h"

#include "NumberText.h"
#include "TextCodec.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace Tessaline {

namespace {

// The shared part of a Variant of types 8 to 17: the heap copy of the value
// and the number of Variants that share it.
struct Holder {
    // Atomic so that copies of a Variant on different threads can be made and dropped without a
    // lock.
    std::atomic<int> count;
    // Needed to delete value through its real type, since value itself is untyped.
    Variant::Type type;
    void *value;
};

// Meaningful only while m_shared is set; otherwise the slot does not hold a Holder.
Holder *holderOf(const void *slot) { return static_cast<Holder *>(const_cast<void *>(slot)); }

// Each value must be deleted as the type it was created with, because deleting through void* would
// run no destructor. A new type that is kept with store() needs a case here too, or its values
// would never be freed.
void destroyValue(Variant::Type type, void *value)
{
    using T = Variant::Type;
    switch (type) {
    case T::String: delete static_cast<String *>(value); break;
    case T::Color: delete static_cast<Color *>(value); break;
    case T::Point: delete static_cast<Point *>(value); break;
    case T::PointF: delete static_cast<PointF *>(value); break;
    case T::Rectangle: delete static_cast<Rectangle *>(value); break;
    case T::RectangleF: delete static_cast<RectangleF *>(value); break;
    case T::Vector2D: delete static_cast<Vector2D *>(value); break;
    case T::Vector3D: delete static_cast<Vector3D *>(value); break;
    case T::Box3D: delete static_cast<Box3D *>(value); break;
    case T::Image: delete static_cast<Image *>(value); break;
    default: break;
    }
}

// Truncates toward zero; NaN and values outside the target's range give 0
// instead of undefined behaviour.
template <typename Target>
Target truncated(double value)
{
    if (std::isnan(value))
        return 0;
    // Truncating before the range test lets values just past a limit through: 2147483647.5 still
    // becomes the int 2147483647.
    const double whole = std::trunc(value);
    // The bounds are 0 or a power of two, exact in a double.
    const double low = static_cast<double>(std::numeric_limits<Target>::min());
    // An exclusive bound, since the largest 64-bit integers have no exact double. For int it is
    // 2^31, and for unsigned int 2^32, so 4294967296.0 gives 0.
    const double end = std::ldexp(1.0, std::numeric_limits<Target>::digits);
    if (whole < low || whole >= end)
        return 0;
    return static_cast<Target>(whole);
}

// The shared fallback of the four integer getters. It calls the getter that matches the stored
// type, and that getter answers from the slot without coming back here; dropping such a direct
// branch from a getter would make the two call each other forever. Integers that are too wide are
// cut down, while reals and text out of range give 0: the UInt32 4294967295 read as int is -1, but
// the text "4294967295" is 0.
template <typename Target>
Target integerFrom(const Variant &v, bool (*parse)(const std::string &, Target &))
{
    using T = Variant::Type;
    switch (v.type()) {
    case T::Int32: return static_cast<Target>(v.toInt());
    case T::UInt32: return static_cast<Target>(v.toUnsignedInt());
    case T::Bool: return v.toBool() ? 1 : 0;
    case T::Int64: return static_cast<Target>(v.toLongLong());
    case T::UInt64: return static_cast<Target>(v.toUnsignedLongLong());
    case T::Float:
    case T::Double: return truncated<Target>(v.toDouble());
    case T::String: {
        Target parsed = 0;
        // Trailing text is ignored, so "12abc" gives 12 and "3.7" gives 3.
        return parse(TextCodec::toUtf8(v.toString()), parsed) ? parsed : 0;
    }
    default: return 0;
    }
}

} // namespace

// Puts a heap copy of the value in a new Holder whose count is 1. Since clear() also resets the
// type and the flag, the three members have to be set after it.
template <typename T>
void Variant::store(Type type, const T &value)
{
    // Made before the old value goes, so a value that lives inside this
    // Variant's own holder is copied safely.
    auto *copy = new T(value);
    auto *holder = new Holder{{1}, type, copy};
    clear();
    m_value.holder = holder;
    m_type = type;
    m_shared = true;
}

// Does not check anything: the caller must already know from m_type that the Holder contains a T.
// The pointer lives only as long as this Variant keeps the Holder.
template <typename T>
const T *Variant::shared() const
{
    return static_cast<const T *>(holderOf(m_value.holder)->value);
}

Variant::Variant() = default;

Variant::Variant(const Variant &other) : m_value(other.m_value), m_type(other.m_type), m_shared(other.m_shared)
{
    // The slot was copied above, so both Variants now name the same Holder and it has to count the
    // new one. Relaxed order suffices, because other already keeps the Holder alive.
    if (m_shared)
        holderOf(m_value.holder)->count.fetch_add(1, std::memory_order_relaxed);
}

// The value constructors all go through setValue, which starts by releasing the old value or does
// so in store(). The members must therefore already hold the empty state when the constructor body
// runs.
Variant::Variant(int value) { setValue(value); }
Variant::Variant(unsigned int value) { setValue(value); }
Variant::Variant(long long value) { setValue(value); }
Variant::Variant(unsigned long long value) { setValue(value); }
Variant::Variant(bool value) { setValue(value); }
Variant::Variant(float value) { setValue(value); }
Variant::Variant(double value) { setValue(value); }
Variant::Variant(const Tessaline::String &value) { setValue(value); }
Variant::Variant(const wchar_t *value) { setValue(value); }
Variant::Variant(const unsigned short *value) { setValue(value); }
Variant::Variant(const Tessaline::Color &value) { setValue(value); }
Variant::Variant(const Tessaline::Point &value) { setValue(value); }
Variant::Variant(const Tessaline::PointF &value) { setValue(value); }
Variant::Variant(const Tessaline::Rectangle &value) { setValue(value); }
Variant::Variant(const Tessaline::RectangleF &value) { setValue(value); }
Variant::Variant(const Tessaline::Vector2D &value) { setValue(value); }
Variant::Variant(const Tessaline::Vector3D &value) { setValue(value); }
Variant::Variant(const Tessaline::Box3D &value) { setValue(value); }
Variant::Variant(const Tessaline::Image &value) { setValue(value); }

Variant::~Variant() { clear(); }

Variant &Variant::operator=(const Variant &other)
{
    setValue(other);
    return *this;
}

void Variant::setValue(const Variant &other)
{
    // Share first: assigning a Variant to itself must not free its holder.
    if (other.m_shared)
        holderOf(other.m_value.holder)->count.fetch_add(1, std::memory_order_relaxed);
    // Copied to locals because other may be this same Variant, whose members clear() wipes. In a
    // self-assignment a count of 1 goes to 2, drops back to 1 in clear(), and the saved slot is
    // then put back.
    const Slot value = other.m_value;
    const Type type = other.m_type;
    const bool isShared = other.m_shared;
    clear();
    m_value = value;
    m_type = type;
    m_shared = isShared;
}

// The scalar setters need no allocation. clear() comes first, as it would otherwise wipe the new
// value and the type.
void Variant::setValue(int value) { clear(); m_value.int32 = value; m_type = Type::Int32; }
void Variant::setValue(unsigned int value) { clear(); m_value.uint32 = value; m_type = Type::UInt32; }
void Variant::setValue(long long value) { clear(); m_value.int64 = value; m_type = Type::Int64; }
void Variant::setValue(unsigned long long value) { clear(); m_value.uint64 = value; m_type = Type::UInt64; }
void Variant::setValue(bool value) { clear(); m_value.boolean = value; m_type = Type::Bool; }
void Variant::setValue(float value) { clear(); m_value.real32 = value; m_type = Type::Float; }
void Variant::setValue(double value) { clear(); m_value.real64 = value; m_type = Type::Double; }
void Variant::setValue(const Tessaline::String &value) { store(Type::String, value); }
// A null pointer gives empty text, and the Variant is still of type String and valid. The
// temporary String is built before the old value is released, so the pointer may refer to text
// that this Variant holds.
void Variant::setValue(const wchar_t *value) { store(Type::String, Tessaline::String(value)); }
void Variant::setValue(const unsigned short *value) { store(Type::String, Tessaline::String(value)); }
void Variant::setValue(const Tessaline::Color &value) { store(Type::Color, value); }
void Variant::setValue(const Tessaline::Point &value) { store(Type::Point, value); }
void Variant::setValue(const Tessaline::PointF &value) { store(Type::PointF, value); }
void Variant::setValue(const Tessaline::Rectangle &value) { store(Type::Rectangle, value); }
void Variant::setValue(const Tessaline::RectangleF &value) { store(Type::RectangleF, value); }
void Variant::setValue(const Tessaline::Vector2D &value) { store(Type::Vector2D, value); }
void Variant::setValue(const Tessaline::Vector3D &value) { store(Type::Vector3D, value); }
void Variant::setValue(const Tessaline::Box3D &value) { store(Type::Box3D, value); }
void Variant::setValue(const Tessaline::Image &value) { store(Type::Image, value); }

// Leaves the Variant as None. Resetting m_shared matters as much as the release: the destructor
// calls this again and would otherwise drop the same reference twice.
void Variant::clear()
{
    if (m_shared) {
        Holder *holder = holderOf(m_value.holder);
        // fetch_sub returns the count before the subtraction, so 1 means that this was the last
        // owner. Acquire-release order makes the other owners' use of the value finish before it
        // is destroyed.
        if (holder->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroyValue(holder->type, holder->value);
            delete holder;
        }
    }
    m_value = Slot{};
    m_type = Type::None;
    m_shared = false;
}

Variant::Type Variant::type() const { return m_type; }

bool Variant::isValid() const { return m_type != Type::None; }

// Only Int32 is answered here; integerFrom converts the rest. The same pattern holds for the other
// integer getters.
int Variant::toInt() const
{
    if (m_type == Type::Int32)
        return m_value.int32;
    return integerFrom<int>(*this, NumberText::parseInt32);
}

unsigned int Variant::toUnsignedInt() const
{
    if (m_type == Type::UInt32)
        return m_value.uint32;
    // Negative numbers wrap modulo 2^32: -1 becomes 4294967295.
    if (m_type == Type::Int32)
        return static_cast<unsigned int>(m_value.int32);
    return integerFrom<unsigned int>(*this, NumberText::parseUInt32);
}

long long Variant::toLongLong() const
{
    switch (m_type) {
    case Type::Int32: return m_value.int32;
    case Type::UInt32: return m_value.uint32;
    case Type::Int64: return m_value.int64;
    default: return integerFrom<long long>(*this, NumberText::parseInt64);
    }
}

unsigned long long Variant::toUnsignedLongLong() const
{
    switch (m_type) {
    // Goes through long long to make the sign extension explicit: -1 becomes 18446744073709551615.
    case Type::Int32: return static_cast<unsigned long long>(static_cast<long long>(m_value.int32));
    case Type::UInt32: return m_value.uint32;
    case Type::Int64: return static_cast<unsigned long long>(m_value.int64);
    case Type::UInt64: return m_value.uint64;
    default: return integerFrom<unsigned long long>(*this, NumberText::parseUInt64);
    }
}

// Numbers are true when they are not zero, with a small tolerance for reals: the double 1e-17 lies
// below DBL_EPSILON and counts as false. None, images and the geometric types are false.
bool Variant::toBool() const
{
    switch (m_type) {
    case Type::Int32: return m_value.int32 != 0;
    case Type::UInt32: return m_value.uint32 != 0;
    case Type::Bool: return m_value.boolean;
    case Type::Int64: return m_value.int64 != 0;
    case Type::UInt64: return m_value.uint64 != 0;
    // NaN fails both comparisons and reads as false.
    case Type::Float: return std::fabs(m_value.real32) >= FLT_EPSILON;
    case Type::Double: return std::fabs(m_value.real64) >= DBL_EPSILON;
    case Type::String: {
        const Tessaline::String &text = *shared<Tessaline::String>();
        // Only these exact texts are false. "False", "0.0" and " 0" all count as true.
        return !(text.isEmpty() || text == L"0" || text == L"false");
    }
    default: return false;
    }
}

float Variant::toFloat() const
{
    switch (m_type) {
    case Type::Int32: return static_cast<float>(m_value.int32);
    case Type::UInt32: return static_cast<float>(m_value.uint32);
    case Type::Bool: return m_value.boolean ? 1.0f : 0.0f;
    case Type::Int64: return static_cast<float>(m_value.int64);
    case Type::UInt64: return static_cast<float>(m_value.uint64);
    case Type::Float: return m_value.real32;
    case Type::Double: return static_cast<float>(m_value.real64);
    case Type::String: {
        float parsed = 0;
        return NumberText::parseFloat(TextCodec::toUtf8(*shared<Tessaline::String>()), parsed) ? parsed : 0.0f;
    }
    default: return 0;
    }
}

// Also serves integerFrom, which truncates the result for reals. Above 2^53 a 64-bit integer may
// be rounded to the nearest double.
double Variant::toDouble() const
{
    switch (m_type) {
    case Type::Int32: return m_value.int32;
    case Type::UInt32: return m_value.uint32;
    case Type::Bool: return m_value.boolean ? 1.0 : 0.0;
    case Type::Int64: return static_cast<double>(m_value.int64);
    case Type::UInt64: return static_cast<double>(m_value.uint64);
    case Type::Float: return m_value.real32;
    case Type::Double: return m_value.real64;
    case Type::String: {
        double parsed = 0;
        return NumberText::parseDouble(TextCodec::toUtf8(*shared<Tessaline::String>()), parsed) ? parsed : 0.0;
    }
    default: return 0;
    }
}

// Gives text for scalars and strings only. The empty result for the geometric types is what makes
// StreamWriter::writeVariantValue turn to its own formatting. Reals keep six significant digits,
// so 1234567.0 becomes "1.23457e+06" and does not survive a round trip through text.
Tessaline::String Variant::toString() const
{
    std::string text;
    switch (m_type) {
    case Type::Int32: text = std::to_string(m_value.int32); break;
    case Type::UInt32: text = std::to_string(m_value.uint32); break;
    case Type::Bool: text = m_value.boolean ? "true" : "false"; break;
    case Type::Int64: text = std::to_string(m_value.int64); break;
    case Type::UInt64: text = std::to_string(m_value.uint64); break;
    case Type::Float: text = NumberText::formatG(static_cast<double>(m_value.real32)); break;
    case Type::Double: text = NumberText::formatG(m_value.real64); break;
    // Returns the stored String itself, which shares its buffer instead of converting the text.
    case Type::String: return *shared<Tessaline::String>();
    default: return Tessaline::String();
    }
    // Numbers and the two words are ASCII.
    const std::u16string units(text.begin(), text.end());
    return Tessaline::String(reinterpret_cast<const unsigned short *>(units.c_str()));
}

Tessaline::Color Variant::toColor() const
{
    return m_type == Type::Color ? *shared<Tessaline::Color>() : Tessaline::Color();
}

Tessaline::Point Variant::toPoint() const
{
    if (m_type == Type::Point)
        return *shared<Tessaline::Point>();
    if (m_type == Type::PointF) {
        const auto &p = *shared<Tessaline::PointF>();
        // Each coordinate is cut toward zero on its own: (2.9, -2.9) becomes (2, -2), and one
        // outside the range of int becomes 0.
        return Tessaline::Point(truncated<int>(p.x), truncated<int>(p.y));
    }
    return Tessaline::Point();
}

// Accepts both point types and Vector2D. The conversions are not symmetric: toPoint refuses a
// Vector2D, and toVector2D refuses an integer Point.
Tessaline::PointF Variant::toPointF() const
{
    switch (m_type) {
    case Type::Point: {
        const auto &p = *shared<Tessaline::Point>();
        return Tessaline::PointF(p.x, p.y);
    }
    case Type::PointF: return *shared<Tessaline::PointF>();
    case Type::Vector2D: {
        const auto &v = *shared<Tessaline::Vector2D>();
        return Tessaline::PointF(v.x, v.y);
    }
    default: return Tessaline::PointF();
    }
}

Tessaline::Rectangle Variant::toRectangle() const
{
    if (m_type == Type::Rectangle)
        return *shared<Tessaline::Rectangle>();
    if (m_type == Type::RectangleF) {
        const auto &r = *shared<Tessaline::RectangleF>();
        // The four fields are converted independently, so a width of 1e12 becomes 0 while the
        // others keep their values.
        return Tessaline::Rectangle(truncated<int>(r.x), truncated<int>(r.y), truncated<int>(r.width),
                                    truncated<int>(r.height));
    }
    return Tessaline::Rectangle();
}

Tessaline::RectangleF Variant::toRectangleF() const
{
    if (m_type == Type::Rectangle) {
        const auto &r = *shared<Tessaline::Rectangle>();
        return Tessaline::RectangleF(r.x, r.y, r.width, r.height);
    }
    if (m_type == Type::RectangleF)
        return *shared<Tessaline::RectangleF>();
    return Tessaline::RectangleF();
}

// Any type other than PointF and Vector2D gives a default vector, including text.
Tessaline::Vector2D Variant::toVector2D() const
{
    if (m_type == Type::PointF) {
        const auto &p = *shared<Tessaline::PointF>();
        return Tessaline::Vector2D(p.x, p.y);
    }
    if (m_type == Type::Vector2D)
        return *shared<Tessaline::Vector2D>();
    return Tessaline::Vector2D();
}

Tessaline::Vector3D Variant::toVector3D() const
{
    return m_type == Type::Vector3D ? *shared<Tessaline::Vector3D>() : Tessaline::Vector3D();
}

Tessaline::Box3D Variant::toBox3D() const
{
    return m_type == Type::Box3D ? *shared<Tessaline::Box3D>() : Tessaline::Box3D();
}

// A stored Image is returned as a copy, while text is handed to Image::load at each call, since
// the result is not kept in the Variant.
Tessaline::Image Variant::toImage() const
{
    if (m_type == Type::Image)
        return *shared<Tessaline::Image>();
    Tessaline::Image image;
    // After a failed load a fresh Image is returned, so nothing that load may have left in the
    // local one reaches the caller. Types other than Image and String skip the load and give the
    // default Image.
    if (m_type == Type::String && image.load(*shared<Tessaline::String>()) != NoError)
        return Tessaline::Image();
    return image;
}

} // namespace Tessaline
