#pragma once
// RGBA colour: four floats 0..1 for drawing and a packed 32-bit word (red in the
// low byte, alpha in the high byte) for cheap comparison and storage. Colours
// compare by the packed word. A plain value type.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class Color
{
public:
    // Nearest single-precision value to 1/255: a byte times this is its float.
    static constexpr float byteToFloat = 0.003921569f;

    // Opaque white.
    constexpr Color() = default;
    // Bytes 0..255.
    constexpr Color(int red, int green, int blue, int alpha = 255)
        : m_r(static_cast<uint8_t>(red) * byteToFloat), m_g(static_cast<uint8_t>(green) * byteToFloat),
          m_b(static_cast<uint8_t>(blue) * byteToFloat), m_a(static_cast<uint8_t>(alpha) * byteToFloat),
          m_rgba(pack(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue),
                      static_cast<uint8_t>(alpha))) {}
    // Floats 0..1.
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : m_r(red), m_g(green), m_b(blue), m_a(alpha), m_rgba(packFloats(red, green, blue, alpha)) {}
    // A packed word: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    constexpr explicit Color(uint32_t rgba)
        : Color(static_cast<int>(rgba & 0xff), static_cast<int>((rgba >> 8) & 0xff),
                static_cast<int>((rgba >> 16) & 0xff), static_cast<int>(rgba >> 24)) {}
    // Any notation operator>> reads; starts as opaque white and keeps whatever the
    // parser left, so unreadable text gives opaque white. A hash notation with a
    // pair that is not hexadecimal throws stdext::string_error.
    explicit Color(std::string_view text);

    // The 6 x 6 x 6 colour cube of the game's 8-bit colour indexes, 1 to 215,
    // each channel scaled by brightness (0..1); other indexes give all-zero.
    static Color fromCubeIndex(unsigned index, float brightness = 1.0f);

    // Channel floats 0..1.
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    // Channel bytes of the packed word.
    constexpr uint8_t r() const { return static_cast<uint8_t>(m_rgba); }
    constexpr uint8_t g() const { return static_cast<uint8_t>(m_rgba >> 8); }
    constexpr uint8_t b() const { return static_cast<uint8_t>(m_rgba >> 16); }
    constexpr uint8_t a() const { return static_cast<uint8_t>(m_rgba >> 24); }
    constexpr uint32_t rgba() const { return m_rgba; }

    // Byte setters (0..255): the float becomes byte / 255 and the packed word
    // takes the byte.
    void setRed(int byte);
    void setGreen(int byte);
    void setBlue(int byte);
    void setAlpha(int byte);
    // Float setters (0..1).
    void setRed(float value);
    void setGreen(float value);
    void setBlue(float value);
    void setAlpha(float value);
    void setRGBA(uint32_t rgba) { *this = Color(rgba); }

    // "#" and lower-case hex pairs of red, green, blue and alpha.
    std::string toHex() const;

    constexpr bool operator==(const Color& other) const { return m_rgba == other.m_rgba; }

    // Framework colour constants; their names are also colour notations.
    static const Color alpha;
    static const Color black;
    static const Color white;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;

private:
    static constexpr uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
               static_cast<uint32_t>(a) << 24;
    }
    // The packing rule: the float times 255, truncated toward zero, low 8 bits.
    static constexpr uint8_t floatToByte(float v)
    {
        const float scaled = v * 255.0f;
        // Guards the conversion against values no colour carries (NaN, huge).
        if (!(scaled > -1e9f && scaled < 1e9f))
            return 0;
        return static_cast<uint8_t>(static_cast<int64_t>(scaled) & 0xff);
    }
    static constexpr uint32_t packFloats(float r, float g, float b, float a)
    {
        return pack(floatToByte(r), floatToByte(g), floatToByte(b), floatToByte(a));
    }
    void repack() { m_rgba = packFloats(m_r, m_g, m_b, m_a); }

    float m_r{1.0f};
    float m_g{1.0f};
    float m_b{1.0f};
    float m_a{1.0f};
    uint32_t m_rgba{0xffffffff};
};

inline constexpr Color Color::alpha{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Color Color::black{0, 0, 0, 255};
inline constexpr Color Color::white{255, 255, 255, 255};
inline constexpr Color Color::red{255, 0, 0, 255};
inline constexpr Color Color::darkRed{128, 0, 0, 255};
inline constexpr Color Color::green{0, 255, 0, 255};
inline constexpr Color Color::darkGreen{0, 128, 0, 255};
inline constexpr Color Color::blue{0, 0, 255, 255};
inline constexpr Color Color::darkBlue{0, 0, 128, 255};
inline constexpr Color Color::pink{255, 0, 255, 255};
inline constexpr Color Color::darkPink{128, 0, 128, 255};
inline constexpr Color Color::yellow{255, 255, 0, 255};
inline constexpr Color Color::darkYellow{128, 128, 0, 255};
inline constexpr Color Color::teal{0, 255, 255, 255};
inline constexpr Color Color::darkTeal{0, 128, 128, 255};
inline constexpr Color Color::gray{160, 160, 160, 255};
inline constexpr Color Color::darkGray{128, 128, 128, 255};
inline constexpr Color Color::lightGray{192, 192, 192, 255};
inline constexpr Color Color::orange{255, 140, 0, 255};

// Writes the hex form (toHex).
std::ostream& operator<<(std::ostream& out, const Color& color);
// Reads one colour notation: "#" with 3, 4, 6 or 8 hex digits; "rgb(", "rgba(",
// "hsl(", "hsla(" with comma-separated parts (blanks after commas allowed); a
// framework constant name (exact case); a CSS Color 4 keyword or "transparent"
// (any case). A text that is no colour leaves the colour unchanged, moves the
// stream back to the token and sets the fail bit. A malformed function notation
// is no colour; a hash pair that is not hexadecimal throws stdext::string_error.
std::istream& operator>>(std::istream& in, Color& color);

namespace stdext {
// Reads the whole text as one colour notation; never throws.
bool try_cast(std::string_view text, Color& out);
} // namespace stdext
