/*
 * Turns palette indexes into colours by computing hue, saturation and value instead of reading a
 * table. The setters run this only when an index changes and keep the result beside it, so drawing
 * code can read a colour without recomputing it.
 */
#include "game/things/outfit.h"

#include <cstdint>

Color getOutfitColor(int index)
{
    constexpr int Rows = 7;
    constexpr int Columns = 19;
    // Saturation and value of each row; column 0 is a grey scale.
    constexpr float Saturation[Rows] = {0.25f, 0.25f, 0.5f, 0.667f, 1.0f, 1.0f, 1.0f};
    constexpr float Value[Rows] = {1.0f, 0.75f, 0.75f, 0.75f, 1.0f, 0.75f, 0.5f};

    if (index < 0 || index >= Rows * Columns)
        index = 0;
    const int row = index / Columns;
    // Index 104 is row 5, column 9: hue 0.5, full saturation and value 0.75, which gives (0, 191,
    // 191).
    const int column = index % Columns;
    const auto toByte = [](float channel) { return static_cast<int>(static_cast<int64_t>(channel * 255.0f)); };

    if (column == 0) {
        // Uses the whole index, not the row, so the greys darken by a seventh per row: index 19
        // gives 218 and index 114 gives 36, never black.
        const float v = 1.0f - static_cast<float>(index) * (1.0f / 133.0f);
        const int grey = toByte(v);
        return Color(grey, grey, grey, 255);
    }

    // Columns 1 to 18 give hues from 1/18 to 1. Column 18 lands in the last branch and comes out
    // as pure red hue, so no column repeats it.
    const float h = static_cast<float>(static_cast<double>(column) / 18.0);
    const float s = Saturation[row];
    const float v = Value[row];
    // The lowest channel and the spread above it. Row 0 has m = 0.75 and c = 0.25, hence its pale
    // colours.
    const float m = (1.0f - s) * v;
    const float c = v - m;
    const double hd = h;
    float red;
    float green;
    float blue;
    // In each sixth of the hue circle one channel stays at v, one at m, and the third ramps
    // between them.
    if (hd < 1.0 / 6.0) {
        red = v;
        green = c * 6.0f * h + m;
        blue = m;
    } else if (hd < 1.0 / 3.0) {
        red = v - c * (6.0f * h - 1.0f);
        green = v;
        blue = m;
    } else if (h < 0.5f) {
        red = m;
        green = v;
        blue = c * (6.0f * h - 2.0f) + m;
    } else if (hd < 2.0 / 3.0) {
        red = m;
        green = v - c * (6.0f * h - 3.0f);
        blue = v;
    } else if (hd < 5.0 / 6.0) {
        red = c * (6.0f * h - 4.0f) + m;
        green = m;
        blue = v;
    } else {
        red = v;
        green = m;
        blue = v - c * (6.0f * h - 5.0f);
    }
    return Color(toByte(red), toByte(green), toByte(blue), 255);
}

void Outfit::setHead(uint8_t index)
{
    if (index == m_head)
        return;
    m_head = index;
    m_headColor = getOutfitColor(index);
}

void Outfit::setBody(uint8_t index)
{
    if (index == m_body)
        return;
    m_body = index;
    m_bodyColor = getOutfitColor(index);
}

void Outfit::setLegs(uint8_t index)
{
    if (index == m_legs)
        return;
    m_legs = index;
    m_legsColor = getOutfitColor(index);
}

void Outfit::setFeet(uint8_t index)
{
    if (index == m_feet)
        return;
    m_feet = index;
    m_feetColor = getOutfitColor(index);
}

bool Outfit::operator==(const Outfit& other) const
{
    // The shader name comes last, so strings are compared only when every number matches.
    return m_category == other.m_category && m_id == other.m_id && m_auxId == other.m_auxId &&
           m_head == other.m_head && m_body == other.m_body && m_legs == other.m_legs && m_feet == other.m_feet &&
           m_addons == other.m_addons && m_mount == other.m_mount && m_familiar == other.m_familiar &&
           m_wings == other.m_wings && m_aura == other.m_aura && m_effect == other.m_effect &&
           m_shader == other.m_shader;
}
