#pragma once
// Thing-type files of client version 860 for the end-to-end tests. In that version
// the file's attribute codes are the attribute numbers; each record is its
// attributes, 0xFF, then one frame group of 1 x 1 squares and one layer.
#include <initializer_list>
#include <string>

namespace e2ething {

// An attribute code and, where value is not negative, the 16-bit value after it.
struct Attr
{
    Attr(unsigned code, int value = -1) : code(code), value(value) {}
    unsigned code;
    int value;
};

struct Shape
{
    unsigned patternX = 1;
    unsigned patternY = 1;
    unsigned phases = 1;
};

class Dat860
{
public:
    // The highest item, creature, effect and missile ids follow the signature.
    Dat860(unsigned items, unsigned creatures, unsigned effects, unsigned missiles)
    {
        u16(0x0860);
        u16(0x0000); // signature
        for (const unsigned highest : {items, creatures, effects, missiles})
            u16(highest);
    }

    // The next record, its sprite ids numbered on from firstSprite.
    Dat860& record(std::initializer_list<Attr> attrs, Shape shape = {}, unsigned firstSprite = 1)
    {
        for (const Attr& attr : attrs) {
            u8(attr.code);
            if (attr.value >= 0)
                u16(static_cast<unsigned>(attr.value));
        }
        u8(0xFF);
        for (const unsigned v : {1u, 1u, 1u, shape.patternX, shape.patternY, 1u, shape.phases}) // size, layers, patterns
            u8(v);
        for (unsigned i = 0; i < shape.patternX * shape.patternY * shape.phases; ++i)
            u16(firstSprite + i);
        return *this;
    }

    const std::string& text() const { return m_out; }

private:
    void u8(unsigned v) { m_out.push_back(static_cast<char>(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8(v >> 8);
    }

    std::string m_out;
};

} // namespace e2ething
