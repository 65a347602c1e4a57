/*
 * Checks the XML that StreamWriter produces for waypoints, attributes and single values. Expected
 * text is compared character by character, and much of the output also goes through Python's XML
 * parsers, which show whether an ordinary reader gets the same values back. A writer gathers its
 * text across calls until it is reset, and it remembers whether a document is open. Most tests
 * therefore use a fresh writer for each piece of output.
 */
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/StreamWriter.h"
#include "tessaline/Waypoint.h"

#include "WaypointBuilder.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace Tessaline;
using namespace TessalineTest;

namespace {

// Waypoints are released through Waypoint::destroy, so the smart pointer needs its own deleter. It
// also frees them when a failed ASSERT leaves a test early.
struct WaypointDeleter {
    void operator()(Waypoint *w) const { Waypoint::destroy(w); }
};
using WaypointPtr = std::unique_ptr<Waypoint, WaypointDeleter>;

// A duration of 0, the default, makes the writer leave out the duration attribute, which the
// expected texts below rely on.
WaypointPtr make(const wchar_t *category, unsigned long long time, unsigned int duration = 0)
{
    WaypointPtr waypoint(WaypointBuilder::make(category, time));
    waypoint->setDuration(duration);
    return waypoint;
}

// The body as the library sends it: one element, no declaration, no root.
std::string body(const Waypoint *waypoint)
{
    StreamWriter writer;
    EXPECT_EQ(writer.writeWaypoint(waypoint), NoError);
    // The text is copied into the returned string before the writer goes out of scope.
    return writer.output();
}

// Every output must be well-formed for an ordinary XML reader.
void expectWellFormed(const std::string &xml)
{
    int status = 0;
    // The script gets the XML as a file named by its first argument. A parse error ends Python
    // with a non-zero status, and its message is shown with the XML.
    const std::string message =
        python("import sys, xml.dom.minidom\nxml.dom.minidom.parse(sys.argv[1])\n", xml, &status);
    EXPECT_EQ(status, 0) << message << "\n" << xml;
}

// What python's ElementTree reads from the first element matching path.
std::string pythonAttribute(const std::string &xml, const std::string &path, const std::string &attribute)
{
    int status = 0;
    // The value leaves Python as UTF-8 bytes through the raw buffer, so the console's encoding
    // plays no part. If no element matches, e is None, the call on it raises, and the status check
    // fails.
    const std::string out = python("import sys, xml.etree.ElementTree as ET\n"
                                   "root = ET.parse(sys.argv[1]).getroot()\n"
                                   "e = root if " + quoted(path) + " == '.' else root.find(" + quoted(path) + ")\n"
                                   "sys.stdout.buffer.write(e.get(" + quoted(attribute) + ").encode('utf-8'))\n",
                                   xml, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

} // namespace

// Text is the default kind and gets no type attribute. Each level is indented by one more space.
TEST(StreamWriter, WritesTheCommandWaypointExactly)
{
    WaypointPtr waypoint = make(L"Tools", 1234, 50);
    waypoint->addAttribute(L"CommandName", Variant(L"PartBoxCmd"));
    const std::string xml = body(waypoint.get());
    EXPECT_EQ(xml, "<waypoint category=\"Tools\" timestamp=\"1234\" duration=\"50\">\n"
                   " <attributes>\n"
                   "  <attribute name=\"CommandName\" value=\"PartBoxCmd\"/>\n"
                   " </attributes>\n"
                   "</waypoint>\n");
    expectWellFormed(xml);
}

TEST(StreamWriter, WaypointWithoutAttributesIsOneLine)
{
    struct Case {
        WaypointPtr waypoint;
        const char *expected;
    };
    // The second case takes the largest 64-bit time and the largest 32-bit duration, which a
    // signed conversion would print as -1. An empty category is still written, while a zero
    // duration is not.
    Case cases[] = {
        {make(L"Files", 99), "<waypoint category=\"Files\" timestamp=\"99\"/>\n"},
        {make(L"", 18446744073709551615ull, 4294967295u),
         "<waypoint category=\"\" timestamp=\"18446744073709551615\" duration=\"4294967295\"/>\n"},
    };
    for (Case &c : cases) {
        EXPECT_EQ(body(c.waypoint.get()), c.expected);
        expectWellFormed(body(c.waypoint.get()));
    }
    // An attribute list that was emptied counts as none.
    WaypointPtr emptied = make(L"View", 1);
    emptied->addAttribute(L"x", Variant(1));
    // The waypoint still has its list object here, so the writer has to look at the number of
    // entries, not just for a list.
    emptied->attributes()->clear();
    EXPECT_EQ(body(emptied.get()), "<waypoint category=\"View\" timestamp=\"1\"/>\n");
}

TEST(StreamWriter, WritesEveryValueKindAsItsAttributeLine)
{
    struct Case {
        Variant value;
        const char *expected;
    };
    // Reals are written with six significant digits, so 1234567.0 becomes 1.23457e+06. A colour
    // with alpha 255 uses the rgb form; any other alpha is written as a fraction, here 128 / 255 =
    // 0.501961. An empty value has neither type nor value, whereas an empty text keeps value="".
    const Case cases[] = {
        {Variant(), "<attribute name=\"v\"/>"},
        {Variant(-5), "<attribute name=\"v\" type=\"int32\" value=\"-5\"/>"},
        {Variant(5u), "<attribute name=\"v\" type=\"uint32\" value=\"5\"/>"},
        {Variant(true), "<attribute name=\"v\" type=\"bool\" value=\"true\"/>"},
        {Variant(-9000000000ll), "<attribute name=\"v\" type=\"int64\" value=\"-9000000000\"/>"},
        {Variant(9000000000ull), "<attribute name=\"v\" type=\"uint64\" value=\"9000000000\"/>"},
        {Variant(0.25f), "<attribute name=\"v\" type=\"real\" value=\"0.25\"/>"},
        {Variant(1234567.0), "<attribute name=\"v\" type=\"real\" value=\"1.23457e+06\"/>"},
        {Variant(L"text"), "<attribute name=\"v\" value=\"text\"/>"},
        {Variant(L""), "<attribute name=\"v\" value=\"\"/>"},
        {Variant(Color(1, 2, 3, 255)), "<attribute name=\"v\" type=\"color\" value=\"rgb(1,2,3)\"/>"},
        {Variant(Color(1, 2, 3, 128)), "<attribute name=\"v\" type=\"color\" value=\"rgba(1,2,3,0.501961)\"/>"},
        {Variant(Point(-1, 2)), "<attribute name=\"v\" type=\"point\" value=\"-1,2\"/>"},
        {Variant(PointF(0.5, -1.5)), "<attribute name=\"v\" type=\"point\" value=\"0.5,-1.5\"/>"},
        {Variant(Rectangle(1, 2, 3, 4)), "<attribute name=\"v\" type=\"rect\" value=\"1,2,3,4\"/>"},
        {Variant(RectangleF(0.5, 1, 2.5, 1e-07)), "<attribute name=\"v\" type=\"rect\" value=\"0.5,1,2.5,1e-07\"/>"},
        {Variant(Vector2D(0.1, 1000)), "<attribute name=\"v\" type=\"vector2D\" value=\"0.1,1000\"/>"},
        {Variant(Vector3D(1, 2, 3)), "<attribute name=\"v\" type=\"vector3D\" value=\"1,2,3\"/>"},
        {Variant(Box3D(1, 2, 3, 4, 5, 6.5)), "<attribute name=\"v\" type=\"box3D\" value=\"1,2,3,4,5,6.5\"/>"},
    };
    for (const Case &c : cases) {
        Attribute *attribute = Attribute::create(L"v", c.value);
        StreamWriter writer;
        // EXPECT rather than ASSERT, so that a failure still reaches the destroy call below.
        EXPECT_EQ(writer.writeAttribute(attribute), NoError);
        EXPECT_EQ(std::string(writer.output()), std::string(c.expected) + "\n");
        expectWellFormed(writer.output());
        Attribute::destroy(attribute);
    }
}

// Where the system has no locale with a decimal comma compiled, one is made
// from the locale sources into a private folder, used through LOCPATH.
static bool setDecimalCommaLocaleFromSources(std::string &folder)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/streamwriter-locale-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    folder = dir;
    const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // LOCPATH must be set before setlocale, which looks there for the compiled locale.
    setenv("LOCPATH", dir, 1);
    return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(StreamWriter, NumbersIgnoreTheProcessLocale)
{
    // A host may switch the C locale to one with a decimal comma.
    const char *previous = setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    std::string madeLocale;
    // The locale is built from sources when the system can't supply it; otherwise madeLocale stays
    // empty and there is nothing to clean up.
    ASSERT_TRUE(setlocale(LC_NUMERIC, "de_DE.UTF-8") || setDecimalCommaLocaleFromSources(madeLocale))
        << "no locale with a decimal comma: the locales package's sources are needed (scripts/install-deps)";
    Attribute *attribute = Attribute::create(L"v", Variant(PointF(0.5, 1.25)));
    StreamWriter writer;
    writer.writeAttribute(attribute);
    Attribute::destroy(attribute);
    // The old locale is back before the result is checked, so later tests in this process don't
    // inherit the decimal comma.
    setlocale(LC_NUMERIC, saved.c_str());
    if (!madeLocale.empty()) {
        unsetenv("LOCPATH");
        std::filesystem::remove_all(madeLocale);
    }
    // With a decimal comma the point would read "0,5,1,25", where the separator between the
    // coordinates can't be told from the decimals.
    EXPECT_EQ(std::string(writer.output()), "<attribute name=\"v\" type=\"point\" value=\"0.5,1.25\"/>\n");
}

// Puts the same text in all three places that are escaped: category, attribute name and value. An
// XML reader turns a raw line break or tab inside an attribute into a space, so these come back
// unchanged only when written as character references.
TEST(StreamWriter, TextsAreEscapedAndReadBackUnchanged)
{
    struct Case {
        const char *what;
        std::wstring value;
        std::string readBack; // UTF-8 as python reads the attribute
    };
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. The expected literals are split
    // because a hex escape takes in every hex digit after it, so a "b" or "c" written directly
    // behind would be swallowed.
    const Case cases[] = {
        {"markup characters", L"a<b & \"c\" > 'd'", "a<b & \"c\" > 'd'"},
        {"line breaks and tab", L"line1\nline2\r\tend", "line1\nline2\r\tend"},
        {"non-ASCII", L"caf\u00e9 \u4e2d \U0001F600", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"control characters XML forbids", std::wstring{L'a', wchar_t(1), L'b', wchar_t(0x1B), L'c'},
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
        {"non-characters", std::wstring{L'x', wchar_t(0xFFFE), wchar_t(0xFFFF)}, "x\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WaypointPtr waypoint = make(c.value.c_str(), 1);
        waypoint->addAttribute(c.value.c_str(), Variant(c.value.c_str()));
        const std::string xml = body(waypoint.get());
        expectWellFormed(xml);
        EXPECT_EQ(pythonAttribute(xml, ".", "category"), c.readBack);
        EXPECT_EQ(pythonAttribute(xml, "attributes/attribute", "name"), c.readBack);
        EXPECT_EQ(pythonAttribute(xml, "attributes/attribute", "value"), c.readBack);
    }
    // The exact escapes.
    StreamWriter writer;
    // All five characters are escaped, including the two quotes and the ">" that XML would accept
    // in many places.
    EXPECT_EQ(writer.writeEscapedCharacters("<&>\"'"), NoError);
    EXPECT_EQ(std::string(writer.output()), "&lt;&amp;&gt;&quot;&apos;");
}

TEST(StreamWriter, BrokenUtf16AndUtf8BecomeReplacementCharacters)
{
    // 0xD800 is the first half of a surrogate pair, and the "b" after it is no second half. Just
    // the broken unit is replaced; its neighbours survive.
    const unsigned short loneSurrogate[] = {'a', 0xD800, 'b', 0};
    WaypointPtr waypoint = make(L"Tools", 1);
    waypoint->addAttribute(L"CommandName", Variant(loneSurrogate));
    const std::string xml = body(waypoint.get());
    expectWellFormed(xml);
    EXPECT_EQ(pythonAttribute(xml, "attributes/attribute", "value"), "a\xEF\xBF\xBD" "b");

    StreamWriter writer;
    // C3 opens a two-byte sequence that "(" doesn't continue, ED A0 80 would encode a surrogate,
    // and FF occurs nowhere in UTF-8.
    const char broken[] = {'x', char(0xC3), '(', char(0xED), char(0xA0), char(0x80), char(0xFF), 0};
    EXPECT_EQ(writer.writeEscapedCharacters(broken), NoError);
    const std::string out = writer.output();
    // Checks "x" plus the three bytes of one replacement character. The number of replacements for
    // the later bytes is left open; they just have to be well-formed.
    EXPECT_EQ(out.substr(0, 4), "x\xEF\xBF\xBD");
    expectWellFormed("<e a=\"" + out + "\"/>");
}

// Covers three ways to an image element. Text under a picture name such as DocumentThumbnail
// becomes a src path, an Image value is embedded as base64 under whatever name it has, and a null
// image gives an element without data.
TEST(StreamWriter, PicturesAreWrittenAsImageElements)
{
    TempDir dir;
    const unsigned int pixels[] = {0xFF0000, 0x00FF00};
    const Image picture(createBitmap(2, 1, pixels));
    WaypointPtr waypoint = make(L"Files", 7);
    waypoint->addAttribute(L"DocumentThumbnail", Variant(L"/tmp/a&b.png"));
    waypoint->addAttribute(L"Preview", Variant(picture));
    waypoint->addAttribute(L"ToolIcon", Variant(Image()));
    const std::string xml = body(waypoint.get());
    expectWellFormed(xml);

    const std::string base64 = utf8(picture.toBase64());
    // The base64 text stands unindented and brings its own final CR LF, so the closing image tag
    // follows it without another line break.
    EXPECT_EQ(xml, "<waypoint category=\"Files\" timestamp=\"7\">\n"
                   " <attributes>\n"
                   "  <attribute name=\"DocumentThumbnail\" type=\"image\">\n"
                   "   <image src=\"/tmp/a&amp;b.png\"/>\n"
                   "  </attribute>\n"
                   "  <attribute name=\"Preview\" type=\"image\">\n"
                   "   <image content-encoding=\"base64\" content-type=\"image/png\">\n" +
                       base64 +
                       "   </image>\n"
                       "  </attribute>\n"
                       "  <attribute name=\"ToolIcon\" type=\"image\">\n"
                       "   <image content-encoding=\"base64\" content-type=\"image/png\">\n"
                       "   </image>\n"
                       "  </attribute>\n"
                       " </attributes>\n"
                       "</waypoint>\n");

    // The element's text, as a reader sees it, is the picture.
    int status = 0;
    // Index 1 is Preview, the second attribute added. The parser turns each CR LF into a single
    // line feed and keeps the breaks around the data, so the decoder gets the text as a real
    // reader would.
    const std::string text = python("import sys, xml.etree.ElementTree as ET\n"
                                    "root = ET.parse(sys.argv[1]).getroot()\n"
                                    "sys.stdout.write(root.findall('attributes/attribute')[1].find('image').text)\n",
                                    xml, &status);
    ASSERT_EQ(status, 0) << text;
    Rgb decoded;
    std::string error;
    ASSERT_TRUE(decodeBase64Png(text, decoded, &error)) << error;
    EXPECT_EQ(decoded.pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00}));
}

TEST(StreamWriter, NestedSubattributesIndentOneSpacePerLevel)
{
    WaypointPtr waypoint = make(L"View", 5);
    waypoint->addSubattribute(L"Camera", L"CameraName", Variant(L"Front"));
    // Adding a subattribute to the waypoint has created Camera itself, without a value, as the
    // first attribute.
    Attribute *camera = waypoint->attributes()->at(0);
    // addSubattribute returns the new child, so the chained call nests ViewportRectangle inside
    // Viewport instead of beside it.
    camera->addSubattribute(L"Viewport", Variant())->addSubattribute(L"ViewportRectangle", Variant(Rectangle(0, 0, 640, 480)));
    const std::string xml = body(waypoint.get());
    EXPECT_EQ(xml, "<waypoint category=\"View\" timestamp=\"5\">\n"
                   " <attributes>\n"
                   "  <attribute name=\"Camera\">\n"
                   "   <subattributes>\n"
                   "    <attribute name=\"CameraName\" value=\"Front\"/>\n"
                   "    <attribute name=\"Viewport\">\n"
                   "     <subattributes>\n"
                   "      <attribute name=\"ViewportRectangle\" type=\"rect\" value=\"0,0,640,480\"/>\n"
                   "     </subattributes>\n"
                   "    </attribute>\n"
                   "   </subattributes>\n"
                   "  </attribute>\n"
                   " </attributes>\n"
                   "</waypoint>\n");
    expectWellFormed(xml);

    // A valued attribute with subattributes keeps its value attribute.
    Attribute *setting = Attribute::create(L"", Variant(3));
    setting->addSubattribute(L"SettingPreviousValue", Variant(2));
    StreamWriter writer;
    writer.writeAttribute(setting);
    Attribute::destroy(setting);
    EXPECT_EQ(std::string(writer.output()), "<attribute type=\"int32\" value=\"3\">\n"
                                            " <subattributes>\n"
                                            "  <attribute name=\"SettingPreviousValue\" type=\"int32\" value=\"2\"/>\n"
                                            " </subattributes>\n"
                                            "</attribute>\n");
}

// Walks through the document state: an end without a start and a second start are both refused,
// and the closing call returns the writer to the state in which an end is invalid. The refused
// calls add nothing, as the exact text shows. Inside the root, waypoints are indented one space
// deeper than when written alone.
TEST(StreamWriter, DocumentsWrapWaypointsInTheRoot)
{
    StreamWriter writer;
    EXPECT_EQ(writer.writeEndDocument(), InvalidState) << "no document started";
    EXPECT_EQ(writer.writeStartDocument(), NoError);
    EXPECT_EQ(writer.writeStartDocument(), InvalidState) << "already inside";
    WaypointPtr first = make(L"Tools", 1);
    first->addAttribute(L"CommandName", Variant(L"Line"));
    WaypointPtr second = make(L"Files", 2);
    EXPECT_EQ(writer.writeWaypoint(first.get()), NoError);
    EXPECT_EQ(writer.writeWaypoint(second.get()), NoError);
    EXPECT_EQ(writer.writeEndDocument(), NoError);
    EXPECT_EQ(writer.writeEndDocument(), InvalidState);
    const std::string xml = writer.output();
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<tessaline>\n"
                   " <waypoint category=\"Tools\" timestamp=\"1\">\n"
                   "  <attributes>\n"
                   "   <attribute name=\"CommandName\" value=\"Line\"/>\n"
                   "  </attributes>\n"
                   " </waypoint>\n"
                   " <waypoint category=\"Files\" timestamp=\"2\"/>\n"
                   "</tessaline>\n");
    expectWellFormed(xml);
    int status = 0;
    EXPECT_EQ(python("import sys, xml.etree.ElementTree as ET\n"
                     "r = ET.parse(sys.argv[1]).getroot()\n"
                     "print(r.tag, len(r.findall('waypoint')))\n",
                     xml, &status),
              "tessaline 2\n");

    // After a reset the output is an empty string, not null.
    writer.writeReset();
    EXPECT_STREQ(writer.output(), "");
}

TEST(StreamWriter, RefusesWhatHasNoTextForm)
{
    StreamWriter writer;
    EXPECT_EQ(writer.writeCharacters(nullptr), InvalidArgument);
    EXPECT_EQ(writer.writeCharacters(""), InvalidArgument);
    EXPECT_EQ(writer.writeEscapedCharacters(""), InvalidArgument);
    EXPECT_EQ(writer.writeVariantType(Variant::Type::None), InvalidArgument);
    // 18 is cast in as a value that has no type name to write.
    EXPECT_EQ(writer.writeVariantType(static_cast<Variant::Type>(18)), InvalidArgument);
    EXPECT_EQ(writer.writeVariantValue(Variant()), InvalidArgument);
    // An image has a type name but no text form for its value, so this is refused while
    // writeVariantType accepts Image below.
    EXPECT_EQ(writer.writeVariantValue(Variant(Image())), InvalidArgument);
    EXPECT_EQ(writer.writeAttribute(nullptr), InvalidArgument);
    EXPECT_EQ(writer.writeWaypoint(nullptr), InvalidArgument);
    // One writer takes all the refused calls, so a single look shows that none of them left
    // partial text behind.
    EXPECT_STREQ(writer.output(), "") << "nothing written";
    // Zero indentation is a success that writes nothing; the text compared at the end is therefore
    // exactly "image".
    EXPECT_EQ(writer.writeIndent(0), NoError);
    EXPECT_EQ(writer.writeVariantType(Variant::Type::Image), NoError);
    EXPECT_STREQ(writer.output(), "image");
}

TEST(StreamWriter, LargeOutputGrowsWithoutLosingText)
{
    // A long text forces both buffers through several growth steps.
    std::wstring longText(300000, L'a');
    // The ending needs both a two-byte UTF-8 character and escapes, so it is wrong if either
    // conversion breaks after the buffers have grown.
    longText += L"\u00e9<end>";
    WaypointPtr waypoint = make(L"Tools", 1);
    waypoint->addAttribute(L"CommandParameters", Variant(longText.c_str()));
    const std::string xml = body(waypoint.get());
    // The searched text runs up to the closing quote and "/>", which proves that the tail is there
    // and directly follows the 300000 letters.
    EXPECT_NE(xml.find(std::string(300000, 'a') + "\xC3\xA9&lt;end&gt;\"/>"), std::string::npos);
    expectWellFormed(xml);
}
