/*
 * Checks how a Variant, which holds one value of a tagged kind, reads back as other kinds, and how
 * its copies behave. In the conversion tests a value goes in through a constructor and comes out
 * through the conversion methods, where a reading without a rule yields 0, false, an empty text or
 * a zeroed struct rather than an error. The later tests cover copying, clearing, assignment from a
 * variant's own value and the type tag that the constructors set.
 */
#include "tessaline/Variant.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Tessaline::Variant;
using TessalineTest::utf8;

namespace {

// One held value and what seven conversions must make of it; the first field names the row in a
// failure trace.
struct NumberCase {
    const char *what;
    Variant value;
    int asInt;
    unsigned int asUInt;
    long long asLongLong;
    unsigned long long asULongLong;
    bool asBool;
    double asDouble;
    const char *asText;
};

} // namespace

TEST(Variant, ConvertsBetweenNumberBoolAndTextKinds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers keep their low bits: 0x100000005 reads as 5 in 32 bits, and uint32 max as -1.
    // Floating values are cut toward zero and give 0 if the target cannot hold the result, so -1.9
    // is -1 as int but 0 as unsigned. Text is read as an integer up to the first character that
    // does not fit, with the same range rule: 1e400 gives 1, yet 0 as double because it overflows.
    // Of the texts here, only the empty one, 0 and false read as false.
    const NumberCase cases[] = {
        {"int32 -1", Variant(-1), -1, 4294967295u, -1, 18446744073709551615ull, true, -1, "-1"},
        {"uint32 max", Variant(4294967295u), -1, 4294967295u, 4294967295ll, 4294967295ull, true, 4294967295.0, "4294967295"},
        {"int64 cut to the low bits", Variant(0x100000005ll), 5, 5u, 0x100000005ll, 0x100000005ull, true, 4294967301.0, "4294967301"},
        {"uint64 max", Variant(18446744073709551615ull), -1, 4294967295u, -1, 18446744073709551615ull, true, 18446744073709551615.0, "18446744073709551615"},
        {"bool true", Variant(true), 1, 1u, 1, 1, true, 1, "true"},
        {"bool false", Variant(false), 0, 0u, 0, 0, false, 0, "false"},
        {"float 3.5", Variant(3.5f), 3, 3u, 3, 3, true, 3.5, "3.5"},
        {"double -1.9 truncates", Variant(-1.9), -1, 0u, -1, 0, true, -1.9, "-1.9"},
        {"double 0.0", Variant(0.0), 0, 0u, 0, 0, false, 0, "0"},
        {"double 2.5", Variant(2.5), 2, 2u, 2, 2, true, 2.5, "2.5"},
        {"double 1e-20", Variant(1e-20), 0, 0u, 0, 0, false, 1e-20, "1e-20"},
        {"double NaN", Variant(nan), 0, 0u, 0, 0, false, std::nan(""), "nan"},
        {"double beyond every integer", Variant(1e300), 0, 0u, 0, 0, true, 1e300, "1e+300"},
        {"double beyond int32 only", Variant(3e9), 0, 3000000000u, 3000000000ll, 3000000000ull, true, 3e9, "3e+09"},
        {"text 42", Variant(L"42"), 42, 42u, 42, 42, true, 42, "42"},
        {"text x42", Variant(L"x42"), 0, 0u, 0, 0, true, 0, "x42"},
        {"text false", Variant(L"false"), 0, 0u, 0, 0, false, 0, "false"},
        {"text 0", Variant(L"0"), 0, 0u, 0, 0, false, 0, "0"},
        {"text no", Variant(L"no"), 0, 0u, 0, 0, true, 0, "no"},
        {"text False (case matters)", Variant(L"False"), 0, 0u, 0, 0, true, 0, "False"},
        {"empty text", Variant(L""), 0, 0u, 0, 0, false, 0, ""},
        {"space, sign and trailing text", Variant(L"  -7abc"), -7, 0u, -7, 0, true, -7, "  -7abc"},
        {"plus sign", Variant(L"+12"), 12, 12u, 12, 12, true, 12, "+12"},
        {"just beyond int32", Variant(L"2147483648"), 0, 2147483648u, 2147483648ll, 2147483648ull, true, 2147483648.0, "2147483648"},
        {"lowest int32", Variant(L"-2147483648"), -2147483647 - 1, 0u, -2147483648ll, 0, true, -2147483648.0, "-2147483648"},
        {"beyond uint32", Variant(L"4294967296"), 0, 0u, 4294967296ll, 4294967296ull, true, 4294967296.0, "4294967296"},
        {"beyond uint64", Variant(L"99999999999999999999"), 0, 0u, 0, 0, true, 1e20, "99999999999999999999"},
        {"lowest int64", Variant(L"-9223372036854775808"), 0, 0u, std::numeric_limits<long long>::min(), 0, true, -9223372036854775808.0, "-9223372036854775808"},
        {"decimal text reads its whole part as integer", Variant(L"2.5"), 2, 2u, 2, 2, true, 2.5, "2.5"},
        {"text nan", Variant(L"nan"), 0, 0u, 0, 0, true, 0, "nan"},
        {"text inf", Variant(L"-inf"), 0, 0u, 0, 0, true, 0, "-inf"},
        {"text beyond double", Variant(L"1e400"), 1, 1u, 1, 1, true, 0, "1e400"},
        {"color has no number", Variant(Tessaline::Color(1, 2, 3)), 0, 0u, 0, 0, false, 0, ""},
        {"none", Variant(), 0, 0u, 0, 0, false, 0, ""},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.toInt(), c.asInt);
        EXPECT_EQ(c.value.toUnsignedInt(), c.asUInt);
        EXPECT_EQ(c.value.toLongLong(), c.asLongLong);
        EXPECT_EQ(c.value.toUnsignedLongLong(), c.asULongLong);
        EXPECT_EQ(c.value.toBool(), c.asBool);
        // NaN is unequal to itself, so an ordinary comparison would fail even on the right result.
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(c.value.toDouble()));
        else
            EXPECT_DOUBLE_EQ(c.value.toDouble(), c.asDouble);
        EXPECT_EQ(utf8(c.value.toString()), c.asText);
    }
}

TEST(Variant, FloatTargetRefusesTextOutsideItsRange)
{
    struct Case {
        const wchar_t *text;
        float expected;
    };
    // 1e39 is above the largest float, about 3.4e38, so it gives 0 and not infinity, while -2e38
    // still fits. The double reading of 1e39 below shows that the limit belongs to the target
    // kind, not to the text.
    const Case cases[] = {{L"1.5", 1.5f}, {L"1e39", 0.0f}, {L"-2e38", -2e38f}, {L"nan", 0.0f}, {L"abc", 0.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(Variant(c.text).toFloat(), c.expected) << utf8(Tessaline::String(c.text));
    EXPECT_DOUBLE_EQ(Variant(L"1e39").toDouble(), 1e39);
    EXPECT_EQ(Variant(7u).toFloat(), 7.0f);
}

TEST(Variant, FloatToBoolUsesMachineEpsilon)
{
    // The limit is the machine epsilon of the held kind: about 1.19e-7 for float and 2.22e-16 for
    // double. So 1.2e-7f is true, 2e-16 is false, and -2.3e-16 is true because the magnitude
    // counts. NaN is false.
    EXPECT_FALSE(Variant(1e-8f).toBool());
    EXPECT_TRUE(Variant(1.2e-7f).toBool());
    EXPECT_FALSE(Variant(std::numeric_limits<float>::quiet_NaN()).toBool());
    EXPECT_FALSE(Variant(2e-16).toBool());
    EXPECT_TRUE(Variant(-2.3e-16).toBool());
}

TEST(Variant, ConvertsBetweenStructKinds)
{
    using namespace Tessaline;
    // Each coordinate is cut toward zero, not rounded or floored: 1.9 gives 1 and -1.9 gives -1.
    const Point point = Variant(PointF(1.9, -1.9)).toPoint();
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, -1);

    const PointF fromPoint = Variant(Point(3, -4)).toPointF();
    EXPECT_EQ(fromPoint.x, 3.0);
    EXPECT_EQ(fromPoint.y, -4.0);
    const PointF fromVector = Variant(Vector2D(0.5, 0.25)).toPointF();
    EXPECT_EQ(fromVector.x, 0.5);
    EXPECT_EQ(fromVector.y, 0.25);
    const Vector2D fromPointF = Variant(PointF(7.5, 8.5)).toVector2D();
    EXPECT_EQ(fromPointF.x, 7.5);
    EXPECT_EQ(fromPointF.y, 8.5);

    // Fields convert on their own: 1e12 exceeds int and zeroes only the height, while 10.9 still
    // becomes 10.
    const Rectangle rect = Variant(RectangleF(1.5, -2.5, 10.9, 1e12)).toRectangle();
    EXPECT_EQ(rect.x, 1);
    EXPECT_EQ(rect.y, -2);
    EXPECT_EQ(rect.width, 10);
    EXPECT_EQ(rect.height, 0) << "out of range gives 0";
    const RectangleF rectF = Variant(Rectangle(1, 2, 3, 4)).toRectangleF();
    EXPECT_EQ(rectF.width, 3.0);
    EXPECT_EQ(rectF.height, 4.0);

    const Color color = Variant(Color(10, 20, 30, 40)).toColor();
    EXPECT_EQ(color.alpha, 40);
    const Box3D box = Variant(Box3D(1, 2, 3, 4, 5, 6)).toBox3D();
    EXPECT_EQ(box.values[5], 6.0);
    EXPECT_EQ(Variant(Vector3D(1, 2, 3)).toVector3D().z, 3.0);

    // Kinds without a rule give all-zero structs.
    EXPECT_EQ(Variant(Point(1, 2)).toColor().red, 0);
    // PointF converts to and from both Point and Vector2D, but those two do not reach each other:
    // no conversion goes through a middle kind.
    EXPECT_EQ(Variant(Vector2D(1, 2)).toPoint().x, 0);
    EXPECT_EQ(Variant(Point(1, 2)).toVector2D().x, 0.0);
    EXPECT_EQ(Variant(Vector2D(1, 2)).toVector3D().x, 0.0);
    EXPECT_EQ(Variant(L"1,2").toPoint().x, 0);
    EXPECT_TRUE(Variant(L"1,2").toString() == L"1,2");
    EXPECT_TRUE(Variant(Rectangle(1, 2, 3, 4)).toString().isEmpty());
}

TEST(Variant, CopiesAndClearsShareTheHeldValue)
{
    auto *original = new Variant(L"held text");
    Variant copy(*original);
    Variant assigned;
    assigned = *original;
    EXPECT_EQ(copy.type(), Variant::Type::String);

    // The original is cleared and later deleted while copies remain, so the held text must live
    // until its last holder lets go.
    original->clear();
    EXPECT_FALSE(original->isValid());
    EXPECT_EQ(original->type(), Variant::Type::None);
    EXPECT_TRUE(copy.toString() == L"held text");
    delete original;
    // Replacing the value of one copy changes its kind as well and leaves the other copy's text
    // alone.
    assigned.setValue(5);
    EXPECT_EQ(assigned.type(), Variant::Type::Int32);
    EXPECT_TRUE(copy.toString() == L"held text");
}

TEST(Variant, AssigningFromItselfOrItsOwnValueKeepsTheValue)
{
    Variant v(Tessaline::Rectangle(1, 2, 3, 4));
    Variant &alias = v;
    v = alias;
    v.setValue(alias);
    EXPECT_EQ(v.toRectangle().height, 4);
    v.setValue(v.toRectangle());
    EXPECT_EQ(v.toRectangle().width, 3);

    Variant text(L"own");
    // The new value comes from the variant itself, so it must be secured before the old one is
    // dropped.
    text.setValue(text.toString());
    EXPECT_TRUE(text.toString() == L"own");
}

TEST(Variant, EveryKindReportsItsType)
{
    using namespace Tessaline;
    using T = Variant::Type;
    const unsigned short utf16[] = {'a', 0};
    const struct {
        Variant value;
        T type;
    } cases[] = {
        {Variant(), T::None},         {Variant(1), T::Int32},           {Variant(1u), T::UInt32},
        {Variant(true), T::Bool},     {Variant(1ll), T::Int64},         {Variant(1ull), T::UInt64},
        {Variant(1.0f), T::Float},    {Variant(1.0), T::Double},        {Variant(String(L"a")), T::String},
        {Variant(L"a"), T::String},   {Variant(utf16), T::String},      {Variant(Color()), T::Color},
        {Variant(Point()), T::Point}, {Variant(PointF()), T::PointF},   {Variant(Rectangle()), T::Rectangle},
        {Variant(RectangleF()), T::RectangleF}, {Variant(Vector2D()), T::Vector2D},
        {Variant(Vector3D()), T::Vector3D},     {Variant(Box3D()), T::Box3D},
        {Variant(Image()), T::Image},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value.type(), c.type);
        // Only None is invalid: a variant holding a default Image or Point still counts as valid.
        EXPECT_EQ(c.value.isValid(), c.type != T::None);
        Variant copy;
        copy = c.value;
        EXPECT_EQ(copy.type(), c.type);
    }
}
