#pragma once

#include "tessaline/Export.h"
#include "tessaline/Image.h"
#include "tessaline/String.h"
#include "tessaline/ValueTypes.h"

namespace Tessaline {

// A typed value. Numbers and bool sit inline; texts, structs and images sit
// in a heap holder shared by every copy and never changed after it is made,
// so copies may be read, made and dropped on any thread (the holder's count
// is atomic). One Variant object is not meant to be changed by two threads
// at once.
class TESSALINE_API Variant {
public:
    enum class Type : int {
        None = 0,
        Int32 = 1,
        UInt32 = 2,
        Bool = 3,
        Int64 = 4,
        UInt64 = 5,
        Float = 6,
        Double = 7,
        String = 8,
        Color = 9,
        Point = 10,
        PointF = 11,
        Rectangle = 12,
        RectangleF = 13,
        Vector2D = 14,
        Vector3D = 15,
        Box3D = 16,
        Image = 17,
    };

    Variant();
    Variant(const Variant &other);
    Variant(int value);
    Variant(unsigned int value);
    Variant(long long value);
    Variant(unsigned long long value);
    Variant(bool value);
    Variant(float value);
    Variant(double value);
    Variant(const Tessaline::String &value);
    Variant(const wchar_t *value);
    Variant(const unsigned short *value);
    Variant(const Tessaline::Color &value);
    Variant(const Tessaline::Point &value);
    Variant(const Tessaline::PointF &value);
    Variant(const Tessaline::Rectangle &value);
    Variant(const Tessaline::RectangleF &value);
    Variant(const Tessaline::Vector2D &value);
    Variant(const Tessaline::Vector3D &value);
    Variant(const Tessaline::Box3D &value);
    Variant(const Tessaline::Image &value);
    // Narrow text would otherwise quietly become a bool.
    Variant(const char *) = delete;
    ~Variant();

    Variant &operator=(const Variant &other);

    void setValue(const Variant &value);
    void setValue(int value);
    void setValue(unsigned int value);
    void setValue(long long value);
    void setValue(unsigned long long value);
    void setValue(bool value);
    void setValue(float value);
    void setValue(double value);
    void setValue(const Tessaline::String &value);
    void setValue(const wchar_t *value);
    void setValue(const unsigned short *value);
    void setValue(const Tessaline::Color &value);
    void setValue(const Tessaline::Point &value);
    void setValue(const Tessaline::PointF &value);
    void setValue(const Tessaline::Rectangle &value);
    void setValue(const Tessaline::RectangleF &value);
    void setValue(const Tessaline::Vector2D &value);
    void setValue(const Tessaline::Vector3D &value);
    void setValue(const Tessaline::Box3D &value);
    void setValue(const Tessaline::Image &value);
    void setValue(const char *) = delete;

    void clear();
    Type type() const;
    bool isValid() const;

    // Each conversion gives 0, false, an empty text, an all-zero struct or a
    // null image when the stored type has no rule for the target. Text that
    // is not a number in range for the target converts to 0.
    int toInt() const;
    unsigned int toUnsignedInt() const;
    long long toLongLong() const;
    unsigned long long toUnsignedLongLong() const;
    bool toBool() const;
    float toFloat() const;
    double toDouble() const;
    Tessaline::String toString() const;
    Tessaline::Color toColor() const;
    Tessaline::Point toPoint() const;
    Tessaline::PointF toPointF() const;
    Tessaline::Rectangle toRectangle() const;
    Tessaline::RectangleF toRectangleF() const;
    Tessaline::Vector2D toVector2D() const;
    Tessaline::Vector3D toVector3D() const;
    Tessaline::Box3D toBox3D() const;
    Tessaline::Image toImage() const;

private:
    template <typename T> void store(Type type, const T &value);
    template <typename T> const T *shared() const;

    union Slot {
        int int32;
        unsigned int uint32;
        bool boolean;
        long long int64;
        unsigned long long uint64;
        float real32;
        double real64;
        void *holder;
    };

    Slot m_value{};
    Type m_type = Type::None;
    bool m_shared = false;
};

} // namespace Tessaline
