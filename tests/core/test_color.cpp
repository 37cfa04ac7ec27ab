/*
 * The tests take colours through their ways in and out: text by cast, stream and constructor,
 * packed words, floats, byte setters and cube indices. Most results go through hasBytes, which
 * compares all four channels and prints both sides on a mismatch. The parser is shared, but its
 * callers report failure differently: a cast returns false or throws cast_exception, the stream
 * sets its fail bit, and a bad hex pair throws string_error from the stream and the constructor.
 * Names can mean a framework colour or a CSS colour, and the exact case decides between them.
 */
#include <array>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/color.h"
#include "core/stdext/cast.h"
#include "support/colornotations.h"

namespace {

// Expected channels are plain ints, so a table can list them as numbers and a failure message
// prints them as such.
struct Rgba
{
    int r, g, b, a;
};

::testing::AssertionResult hasBytes(const Color& c, Rgba e)
{
    if (c.r() == e.r && c.g() == e.g && c.b() == e.b && c.a() == e.a)
        return ::testing::AssertionSuccess();
    // The channels are converted to int so that they print as numbers; a byte type would come out
    // as characters.
    return ::testing::AssertionFailure() << "got " << c << " (" << int(c.r()) << ", " << int(c.g()) << ", "
                                         << int(c.b()) << ", " << int(c.a()) << "), expected (" << e.r << ", "
                                         << e.g << ", " << e.b << ", " << e.a << ")";
}

TEST(Color, AcceptedNotations)
{
    // The notations come from a shared table, and every entry is read in four ways that must
    // agree: try_cast, the stream, the constructor and stream_cast.
    for (const auto& c : colornotations::accepted) {
        const Rgba expected{c.r, c.g, c.b, c.a};
        Color color;
        EXPECT_TRUE(stdext::try_cast(c.text, color)) << c.text;
        EXPECT_TRUE(hasBytes(color, expected)) << c.text;
        // The stream reader and the text constructor agree with the cast, and the
        // stream reader leaves a good stream at its end.
        std::istringstream in(c.text);
        // Starts from blue instead of the default white, so a reader that reports success but
        // writes nothing is noticed for white too.
        Color streamed = Color::blue;
        in >> streamed;
        EXPECT_FALSE(in.fail()) << c.text;
        // Peeking has to come after the fail check: it finds no character left, which shows that
        // the whole text was used.
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << c.text;
        EXPECT_TRUE(hasBytes(streamed, expected)) << c.text;
        EXPECT_TRUE(hasBytes(Color(c.text), expected)) << c.text;
        EXPECT_TRUE(stdext::stream_cast(c.text, streamed)) << c.text;
    }
}

TEST(Color, RefusedNotationsLeaveTheColourAlone)
{
    for (const auto& c : colornotations::refused) {
        // Blue differs from the parser's white start, so a half-finished result copied into the
        // target would show.
        Color color = Color::blue;
        EXPECT_FALSE(stdext::try_cast(c.text, color)) << '"' << c.text << '"';
        EXPECT_EQ(color, Color::blue) << '"' << c.text << '"';
        EXPECT_THROW(stdext::cast<Color>(c.text), stdext::cast_exception) << '"' << c.text << '"';
        // The text constructor keeps what the parser left: its opaque white start
        // when nothing was read.
        if (!c.partlyRead) {
            // The comparison sits inside EXPECT_NO_THROW so that an exception from the constructor
            // is reported for this text and the loop goes on. Entries marked partlyRead are left
            // out, since the parser may already have changed the colour there.
            EXPECT_NO_THROW(EXPECT_EQ(Color(c.text), Color::white) << '"' << c.text << '"');
        }
    }
    // The constructor takes the first colour and ignores the text after it.
    EXPECT_EQ(Color("red blue"), Color::red);
}

TEST(Color, StreamIsMovedBackOverARefusedToken)
{
    // Four ways to be refused: too few components, a wrong number of hex digits, a component that
    // is no number, and an unknown name.
    for (const char* text : {"rgb(1,2)", "#12345", "rgb(x,0,0)", "nocolour"}) {
        std::istringstream in(text);
        Color color = Color::blue;
        EXPECT_NO_THROW(in >> color) << text;
        EXPECT_TRUE(in.fail()) << text;
        EXPECT_EQ(color, Color::blue) << text;
        // The fail bit must be cleared first, because tellg gives -1 on a failed stream whatever
        // its position.
        in.clear();
        EXPECT_EQ(in.tellg(), std::streampos(0)) << text;
    }
    // A function notation with blanks is read whole; what follows stays.
    std::istringstream in("rgba(255, 0, 0, 0.5) next");
    Color color;
    in >> color;
    // Alpha 0.5 is 127.5 of 255 and is rounded up to 128 here, unlike the float setter further
    // down, which cuts it to 127.
    EXPECT_TRUE(hasBytes(color, {255, 0, 0, 128}));
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "next");
}

TEST(Color, BadHexPairThrowsFromParserButCastsFail)
{
    // The length is right but zz is no hex pair. That makes the parser throw, where a wrong length
    // such as "#12345" only fails the stream.
    std::istringstream in("#zz0000");
    Color color;
    // Written out by hand because EXPECT_THROW checks the type of the exception but not its text.
    try {
        in >> color;
        FAIL() << "no exception";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
    }
    EXPECT_THROW(Color("#zz0000"), stdext::string_error);
    // The casts do not let string_error out: try_cast turns it into false, and cast into its own
    // cast_exception.
    EXPECT_FALSE(stdext::try_cast("#zz0000", color));
    EXPECT_THROW(stdext::cast<Color>("#g00000"), stdext::cast_exception);
}

TEST(Color, CastStartsFromOpaqueWhite)
{
    EXPECT_EQ(stdext::cast<Color>("red"), Color::red);
    EXPECT_EQ(Color(), Color::white);
    // White with full alpha is all four bytes at 0xff, so this value is the same in any byte
    // order.
    EXPECT_EQ(Color().rgba(), 0xffffffffu);
}

// There is no alpha field, as every named colour is opaque; the test adds 255 itself.
struct CssColor
{
    const char* name;
    int r, g, b;
};

// CSS Color Module Level 4 named colours.
constexpr CssColor cssColors[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"grey", 128, 128, 128},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"rebeccapurple", 102, 51, 153},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};

TEST(Color, AllCssNamedColours)
{
    // The loop below checks only what the table holds, so a row lost from it would go unnoticed
    // without this count.
    ASSERT_EQ(std::size(cssColors), 148u);
    // The framework's own spellings win only when the case matches exactly.
    const std::set<std::string> frameworkSpellings = {"black", "white", "red", "green", "blue", "pink",
                                                      "yellow", "teal", "gray", "orange"};
    // Each name is tried twice. In upper case it misses the framework's own spellings and must
    // give the CSS bytes; as written it may give the framework's colour instead. "GREEN" is (0,
    // 128, 0), while "green" is the framework's (0, 255, 0).
    for (const CssColor& css : cssColors) {
        const Rgba expected{css.r, css.g, css.b, 255};
        std::string upper = css.name;
        // The step through unsigned char is needed because toupper is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Color color;
        ASSERT_TRUE(stdext::try_cast(upper, color)) << upper;
        EXPECT_TRUE(hasBytes(color, expected)) << upper;
        ASSERT_TRUE(stdext::try_cast(css.name, color)) << css.name;
        // A framework spelling must still parse, but its bytes are not compared with the CSS row.
        // Some of these agree anyway, such as "red"; others do not, such as "pink", which is (255,
        // 0, 255) here and (255, 192, 203) in CSS.
        if (!frameworkSpellings.count(css.name)) {
            EXPECT_TRUE(hasBytes(color, expected)) << css.name;
        }
    }
}

TEST(Color, FrameworkConstants)
{
    // The names keep their capitals on purpose: "darkRed" is the framework's (128, 0, 0), while
    // the CSS "darkred" is (139, 0, 0). Changing the case of a name here would test another
    // colour.
    const struct
    {
        const char* name;
        Color constant;
        Rgba bytes;
    } cases[] = {
        {"alpha", Color::alpha, {0, 0, 0, 0}},
        {"black", Color::black, {0, 0, 0, 255}},
        {"white", Color::white, {255, 255, 255, 255}},
        {"red", Color::red, {255, 0, 0, 255}},
        {"darkRed", Color::darkRed, {128, 0, 0, 255}},
        {"green", Color::green, {0, 255, 0, 255}},
        {"darkGreen", Color::darkGreen, {0, 128, 0, 255}},
        {"blue", Color::blue, {0, 0, 255, 255}},
        {"darkBlue", Color::darkBlue, {0, 0, 128, 255}},
        {"pink", Color::pink, {255, 0, 255, 255}},
        {"darkPink", Color::darkPink, {128, 0, 128, 255}},
        {"yellow", Color::yellow, {255, 255, 0, 255}},
        {"darkYellow", Color::darkYellow, {128, 128, 0, 255}},
        {"teal", Color::teal, {0, 255, 255, 255}},
        {"darkTeal", Color::darkTeal, {0, 128, 128, 255}},
        {"gray", Color::gray, {160, 160, 160, 255}},
        {"darkGray", Color::darkGray, {128, 128, 128, 255}},
        {"lightGray", Color::lightGray, {192, 192, 192, 255}},
        {"orange", Color::orange, {255, 140, 0, 255}},
    };
    for (const auto& c : cases) {
        // Each row ties three things together: the bytes of the constant, the colour its name
        // casts to, and the float channels, which are the bytes times byteToFloat.
        EXPECT_TRUE(hasBytes(c.constant, c.bytes)) << c.name;
        EXPECT_EQ(stdext::cast<Color>(c.name), c.constant) << c.name;
        EXPECT_FLOAT_EQ(c.constant.rF(), c.bytes.r * Color::byteToFloat) << c.name;
        EXPECT_FLOAT_EQ(c.constant.aF(), c.bytes.a * Color::byteToFloat) << c.name;
    }
    // Color::alpha is zero in every channel, not just in alpha, so the packed word is 0 as well.
    EXPECT_EQ(Color::alpha.rgba(), 0u);
    EXPECT_EQ(Color::alpha.aF(), 0.0f);
}

TEST(Color, PackedWordRoundTrips)
{
    // Apart from the two extremes, the words have a different byte in each place, so swapped
    // channels are noticed. 0x80402010 has red 0x10, green 0x20, blue 0x40 and alpha 0x80, and its
    // text form is "#10204080", red first.
    for (const uint32_t word : {0x00000000u, 0xffffffffu, 0x80402010u, 0x01fe7f80u, 0x12345678u}) {
        const Color color(word);
        EXPECT_EQ(color.rgba(), word);
        EXPECT_EQ(color.r(), word & 0xff); // red in the low byte
        EXPECT_EQ(color.a(), word >> 24);
        EXPECT_FLOAT_EQ(color.gF(), ((word >> 8) & 0xff) * Color::byteToFloat);
        // Through the text form and back.
        EXPECT_EQ(stdext::cast<Color>(color.toHex()).rgba(), word) << color;
        // From the floats again.
        EXPECT_EQ(Color(color.rF(), color.gF(), color.bF(), color.aF()).rgba(), word);
    }
}

TEST(Color, ByteSettersRepack)
{
    // Green is not touched before the first check, so its 0 shows that the other setters leave
    // their neighbours alone. The packed word is then 0x40ff0080.
    Color color = Color::black;
    color.setRed(128);
    color.setBlue(255);
    color.setAlpha(64);
    EXPECT_TRUE(hasBytes(color, {128, 0, 255, 64}));
    EXPECT_FLOAT_EQ(color.rF(), 128 * Color::byteToFloat);
    // The argument type picks the meaning: an int is a byte value, a float is a share of 255.
    // Writing 1 instead of 1.0f for alpha below would give 1, not 255.
    color.setGreen(0.5f);
    EXPECT_EQ(color.g(), 127); // 0.5 * 255 truncated
    color.setAlpha(1.0f);
    EXPECT_EQ(color.a(), 255);
}

TEST(Color, ColourCube)
{
    // An index is 36 * red + 6 * green + blue with steps of 0 to 5, each worth 51. So 215 = 5 * 36
    // + 5 * 6 + 5 is white, and 79 has steps 2, 1, 1 and gives (102, 51, 51). Index 0 and anything
    // from 216 up give transparent black. Brightness scales the colours and leaves alpha alone:
    // 255 * 0.5 is cut to 127, and 215 at brightness 0 is opaque black, unlike index 0.
    const struct
    {
        unsigned index;
        float brightness;
        Rgba expected;
    } cases[] = {
        {215, 1.0f, {255, 255, 255, 255}},
        {0, 1.0f, {0, 0, 0, 0}},
        {216, 1.0f, {0, 0, 0, 0}},
        {1000, 1.0f, {0, 0, 0, 0}},
        {36, 1.0f, {51, 0, 0, 255}},
        {6, 1.0f, {0, 51, 0, 255}},
        {1, 1.0f, {0, 0, 51, 255}},
        {79, 1.0f, {102, 51, 51, 255}}, // 79 = 2 * 36 + 1 * 6 + 1
        {215, 0.5f, {127, 127, 127, 255}},
        {215, 0.0f, {0, 0, 0, 255}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(hasBytes(Color::fromCubeIndex(c.index, c.brightness), c.expected)) << c.index;
    // The float alpha is checked apart from the byte, for one transparent and one opaque result.
    EXPECT_EQ(Color::fromCubeIndex(0).aF(), 0.0f);
    EXPECT_EQ(Color::fromCubeIndex(36).aF(), 1.0f);
}

TEST(Color, TextForm)
{
    // The text form has eight lower-case digits, red first and alpha last, even for an opaque
    // colour. Small values keep their leading zero: 1 gives "01" and 171 gives "ab".
    std::ostringstream out;
    out << Color::red;
    EXPECT_EQ(out.str(), "#ff0000ff");
    EXPECT_EQ(Color(1, 2, 171, 16).toHex(), "#0102ab10");
}

} // namespace
