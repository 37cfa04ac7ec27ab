/*
 * Records a fixed session once, when a mutator is made, and then hands out copies of its messages
 * with random edits. next copies a recorded message and lets edit change it in place one to three
 * times. edit works on the bytes alone: it calls fields afresh each time, because an earlier edit
 * may have moved everything behind it. The random choices come from the one generator m_random, so
 * a draw added, dropped or moved changes what a given seed yields from there on.
 */
#include "standinmutator.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "samplegamedata.h"
#include "standinworld.h"
#include "wirewriter.h"

namespace standin {

namespace {

using e2ewire::Writer;

// Opcodes no version of the client handles, for the unknown-opcode edit.
constexpr uint8_t UnknownOpcodes[] = {0x00, 0x01, 0x02, 0x05, 0x07, 0x09, 0xFF};

// Characters of awkward strings: controls, NUL, bytes that are no UTF-8, format
// and markup signs.
constexpr std::string_view Awkward("\x00\n\r\t\x1b\xff\xc3\x80{}%s<>&'\"\\", 18);

// Positions the edits recognise: squares around the stand-in's world on any floor.
constexpr int NearLow = 70, NearHigh = 130;

// Little-endian, so the bytes 34 12 give 0x1234. There is no bounds check: the caller makes sure
// that at + 1 lies inside the message.
uint16_t u16At(const wire::Bytes& m, size_t at) { return static_cast<uint16_t>(m[at] | m[at + 1] << 8); }
uint32_t u32At(const wire::Bytes& m, size_t at)
{
    // Widened before the shift: a uint16_t would promote to a signed int, and a high half of
    // 0x8000 or more would run into its sign bit.
    return u16At(m, at) | static_cast<uint32_t>(u16At(m, at + 2)) << 16;
}

// Keeps the low 16 bits of v and drops the rest, so 0x1FFFF is written as FF FF. It overwrites two
// bytes and never grows the message.
void put16(wire::Bytes& m, size_t at, uint32_t v)
{
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(wire::Bytes& m, size_t at, uint32_t v)
{
    put16(m, at, v);
    put16(m, at + 2, v >> 16);
}

// Words for the log lines. edit calls it from its last case, which is reached by Opcode and Byte
// fields; the other kinds have log lines of their own there.
const char* kindName(StandInMutator::FieldKind kind)
{
    switch (kind) {
    case StandInMutator::FieldKind::Opcode:
        return "opcode";
    case StandInMutator::FieldKind::Position:
        return "position";
    case StandInMutator::FieldKind::CreatureId:
        return "creature id";
    case StandInMutator::FieldKind::ThingId:
        return "thing id";
    case StandInMutator::FieldKind::String:
        return "string";
    default:
        return "byte";
    }
}

// The server's side of a short session: what the stand-in sends while a player
// logs in, looks around, walks into walls and back, picks things up and talks.
std::vector<wire::Bytes> recordSession()
{
    std::vector<wire::Bytes> out;
    World world("Ayla");
    // Drops writers that stayed empty. next reads the first byte of each recorded message for its
    // log line, so an empty one must not enter the session.
    const auto keep = [&](const Writer& w) {
        if (!w.data.empty())
            out.push_back(w.data);
    };
    Writer login, map, welcome;
    world.writeLogin(login);
    keep(login);
    world.writeMapDescription(map);
    world.writeInventory(map);
    keep(map);
    World::writeStatus(welcome, "Welcome to the Velmora stand-in world.");
    keep(welcome);
    std::string why;
    Writer take;
    // The same call the game server makes for a client's move: stack position 1, inventory slot 5.
    // The result and `why` are not looked at; what counts is the bytes written.
    world.moveToInventory(Position{101, 100, 7}, sampledata::GoldCoins, 1, 5, take, why);
    keep(take);
    // East to the stone floor and the rat, north into the wall, west to the inner
    // wall and back south.
    for (const uint8_t direction : {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2}) {
        // A fresh writer for each step keeps one message per step. Directions count as in the game
        // server's walk opcodes: 0 north, 1 east, 2 south, 3 west.
        Writer step;
        world.walk(direction, step);
        keep(step);
    }
    Writer refused;
    world.moveToInventory(Position{97, 99, 7}, sampledata::Torch, 9, 5, refused, why);
    keep(refused);
    for (const char* text : {"hello", "Is anyone here? I have gold coins to trade."}) {
        Writer say;
        world.writeSay(say, text);
        keep(say);
    }
    out.push_back({0x1D}); // a ping request
    return out;
}

} // namespace

// The opcode edit draws again while this returns true. An opcode missing from the list counts as
// harmless to the session, so a new one that ends it must be added here.
bool StandInMutator::endsSession(uint8_t opcode)
{
    switch (opcode) {
    case 0x11: // update needed
    case 0x14: // login refused
    case 0x16: // wait to log in
    case 0x18: // session end
    case 0x1F: // login challenge: the client logs in again
    case 0x28: // death
        return true;
    default:
        return false;
    }
}

// A seed of 0 is replaced by two 32-bit draws joined into 64 bits. m_random is seeded from m_seed,
// so m_seed must stay declared before it. The session is recorded without the seed.
StandInMutator::StandInMutator(uint64_t seed)
    : m_seed(seed != 0 ? seed : std::random_device()() | static_cast<uint64_t>(std::random_device()()) << 32)
    , m_random(m_seed)
    , m_session(recordSession())
{
}

// Finds fields by what their bytes look like, in passes that each claim bytes in `taken` so that
// later ones leave them alone. A chance match counts as a field too. For a message that is not
// empty, the result covers each byte exactly once.
std::vector<StandInMutator::Field> StandInMutator::fields(const wire::Bytes& m)
{
    std::vector<Field> found;
    if (m.empty())
        return found;
    std::vector<bool> taken(m.size(), false);
    // The size check comes first because string lengths are read from the message itself and may
    // point far past its end, where the iterators below must not go.
    const auto free = [&](size_t at, size_t size) {
        if (at + size > m.size())
            return false;
        return std::none_of(taken.begin() + static_cast<long>(at), taken.begin() + static_cast<long>(at + size),
                            [](bool t) { return t; });
    };
    const auto take = [&](FieldKind kind, size_t at, size_t size) {
        std::fill(taken.begin() + static_cast<long>(at), taken.begin() + static_cast<long>(at + size), true);
        found.push_back(Field{kind, at, size});
    };
    take(FieldKind::Opcode, 0, 1);
    // Strings: a length of two or more and that many printable characters.
    for (size_t at = 1; at + 2 < m.size(); ++at) {
        const size_t length = u16At(m, at);
        if (length < 2 || !free(at, 2 + length))
            continue;
        if (std::all_of(m.begin() + static_cast<long>(at + 2), m.begin() + static_cast<long>(at + 2 + length),
                        [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) {
            take(FieldKind::String, at, 2 + length);
            // The loop's own ++at adds the last step. With "hello" at 3 the field covers bytes 3
            // to 9, at becomes 9 and the next round starts at 10.
            at += 1 + length;
        }
    }
    // Nothing tells where an id is aligned, so each offset is tried. Only the exact ids of the
    // player and the rat match, and `free` turns away overlaps with strings.
    for (size_t at = 1; at + 4 <= m.size(); ++at) {
        const uint32_t id = u32At(m, at);
        if ((id == World::PlayerId || id == World::RatId) && free(at, 4))
            take(FieldKind::CreatureId, at, 4);
    }
    // Five bytes: x and y as 16-bit words, then the floor. 65 00 64 00 07 reads as 101,100,7 and
    // matches, since both coordinates lie within 70 to 130 and the floor is at most 15.
    for (size_t at = 1; at + 5 <= m.size(); ++at) {
        const int x = u16At(m, at), y = u16At(m, at + 2), z = m[at + 4];
        if (x >= NearLow && x <= NearHigh && y >= NearLow && y <= NearHigh && z <= 15 && free(at, 5)) {
            take(FieldKind::Position, at, 5);
            at += 4;
        }
    }
    // Two bytes match by chance more easily than four or five, so this pass runs after the wider
    // ones and cannot claim half of an id, a position or a string.
    for (size_t at = 1; at + 2 <= m.size(); ++at) {
        const uint16_t id = u16At(m, at);
        if (id >= sampledata::Grass && id <= sampledata::LastItem && free(at, 2)) {
            take(FieldKind::ThingId, at, 2);
            ++at;
        }
    }
    for (size_t at = 1; at < m.size(); ++at)
        if (!taken[at])
            found.push_back(Field{FieldKind::Byte, at, 1});
    // The passes appended their fields kind by kind. No two fields start at the same byte, so this
    // order is unambiguous and a given draw picks the same field each time.
    std::sort(found.begin(), found.end(), [](const Field& a, const Field& b) { return a.at < b.at; });
    return found;
}

// Edits a copy, so the recorded session stays as it was and edits do not pile up from one call to
// the next.
wire::Bytes StandInMutator::next(std::string* what)
{
    const size_t index = m_random() % m_session.size();
    wire::Bytes message = m_session[index];
    std::string edits;
    const int count = 1 + static_cast<int>(m_random() % 3);
    // Each edit sees the result of the one before. The offsets in the log therefore refer to the
    // message as it stood at that edit, not to the recorded one.
    for (int i = 0; i < count; ++i)
        edits += (i ? "; " : "") + edit(message);
    // The game server's send skips an empty message, and the marker after it would then follow
    // nothing.
    if (message.empty())
        message.push_back(UnknownOpcodes[0]);
    // Inserting and running on do not check the size themselves, so the limit is applied once
    // after all edits. The size in the log is the one after this cut.
    if (message.size() > MaxMessageSize)
        message.resize(MaxMessageSize);
    // The opcode shown is the recorded message's, even when an edit has replaced it; the size is
    // that of the edited message.
    if (what)
        *what = fmt::format("session message {} (0x{:02X}, {} bytes): {}", index, m_session[index][0],
                            message.size(), edits);
    return message;
}

// Makes one edit in place and returns its log text. Three draws in ten change the message's
// structure (cases 0 to 2); the other seven change the value of one field.
std::string StandInMutator::edit(wire::Bytes& m)
{
    // fields returns nothing for an empty message, and the picks below take a remainder by the
    // number of fields, which must not be zero.
    if (m.empty())
        return "nothing left to edit";
    const auto pick = [&](auto... values) {
        const uint32_t choices[] = {static_cast<uint32_t>(values)...};
        return choices[m_random() % sizeof...(values)];
    };
    const auto randomBytes = [&](size_t n) {
        wire::Bytes bytes(n);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(m_random());
        return bytes;
    };
    switch (m_random() % 10) {
    case 0: { // the message's opcode: another one, or an unknown one first
        if (m_random() % 2) {
            uint8_t opcode;
            // Six of the 256 values are turned down, so the loop soon ends.
            do
                opcode = static_cast<uint8_t>(m_random());
            while (endsSession(opcode));
            const uint8_t old = m[0];
            m[0] = opcode;
            return fmt::format("opcode 0x{:02X} read as 0x{:02X}", old, opcode);
        }
        const uint8_t opcode = UnknownOpcodes[m_random() % std::size(UnknownOpcodes)];
        // Zero to eight random bytes go between the unknown opcode and the whole original message,
        // which stays intact behind them.
        wire::Bytes head = randomBytes(m_random() % 9);
        head.insert(head.begin(), opcode);
        m.insert(m.begin(), head.begin(), head.end());
        return fmt::format("unknown opcode 0x{:02X} with {} bytes first", opcode, head.size() - 1);
    }
    case 1: { // an unknown opcode in the middle, between two fields
        const auto all = fields(m);
        const Field& f = all[m_random() % all.size()];
        const uint8_t opcode = UnknownOpcodes[m_random() % std::size(UnknownOpcodes)];
        // Placed right behind a field, so the field itself is not split. Behind the last field
        // this appends to the message.
        m.insert(m.begin() + static_cast<long>(f.at + f.size), opcode);
        return fmt::format("unknown opcode 0x{:02X} at {}", opcode, f.at + f.size);
    }
    case 2: { // cut short, or run on with another message or stray bytes
        // A one-byte message such as the ping request cannot be cut: the remainder by size - 1
        // would divide by zero. It is run on instead. Ten bytes are cut to between 1 and 9.
        if (m_random() % 2 && m.size() > 1) {
            const size_t keep = 1 + m_random() % (m.size() - 1);
            m.resize(keep);
            return fmt::format("cut to {} bytes", keep);
        }
        if (m_random() % 2) {
            // Taken from the recorded session and so never m itself: the insert does not read from
            // the vector it is growing.
            const auto& other = m_session[m_random() % m_session.size()];
            m.insert(m.end(), other.begin(), other.end());
            return fmt::format("run on with a message of 0x{:02X}", other[0]);
        }
        const auto tail = randomBytes(1 + m_random() % 64);
        m.insert(m.end(), tail.begin(), tail.end());
        return fmt::format("run on with {} random bytes", tail.size());
    }
    default:
        break;
    }
    // An edit of one field the message holds.
    const auto all = fields(m);
    std::vector<Field> named;
    for (const Field& f : all)
        if (f.kind != FieldKind::Byte && f.kind != FieldKind::Opcode)
            named.push_back(f);
    // When there are recognised fields, three draws in four go to them, since plain bytes would
    // otherwise outnumber them in a long message. The fourth picks among all fields, recognised
    // ones included.
    const Field f = !named.empty() && m_random() % 4 != 0 ? named[m_random() % named.size()] : all[m_random() % all.size()];
    switch (f.kind) {
    case FieldKind::Position: {
        const uint32_t x = u16At(m, f.at), y = u16At(m, f.at + 2), z = m[f.at + 4];
        uint32_t nx = x, ny = y, nz = z;
        switch (m_random() % 5) {
        case 0:
            nx = ny = nz = 0;
            break;
        case 1:
            nx = ny = 0xFFFF;
            nz = 0xFF;
            break;
        case 2: // a square near it, on any floor
            // The remainder is 0 to 40, so x moves by -20 to +20: 100 becomes 80 to 120.
            // Recognised coordinates start at 70, so this cannot fall below zero.
            nx = x + m_random() % 41 - 20;
            ny = y + m_random() % 41 - 20;
            nz = m_random() % 16;
            break;
        case 3:
            // Only the floor changes: 15 is the highest that fields recognises, 16 the first
            // beyond it.
            nz = pick(15, 16, 0x7F, 0xFF);
            break;
        default:
            nx = static_cast<uint16_t>(m_random());
            ny = static_cast<uint16_t>(m_random());
            nz = static_cast<uint8_t>(m_random());
        }
        put16(m, f.at, nx);
        put16(m, f.at + 2, ny);
        m[f.at + 4] = static_cast<uint8_t>(nz);
        return fmt::format("position at {} {},{},{} to {},{},{}", f.at, x, y, z, nx & 0xFFFF,
                           ny & 0xFFFF, nz & 0xFF);
    }
    case FieldKind::CreatureId: {
        const uint32_t id = pick(0, World::PlayerId, World::RatId, World::PlayerId + 1, 0xFFFFFFFF,
                                 static_cast<uint32_t>(m_random()));
        const uint32_t old = u32At(m, f.at);
        put32(m, f.at, id);
        return fmt::format("creature id at {} {} to {}", f.at, old, id);
    }
    case FieldKind::ThingId: {
        // Grass - 1 and LastItem + 1 are the first ids on either side of the range that fields
        // recognises; Grass plus 0 to 5 stays at its low end.
        const uint32_t id = pick(0, 1, sampledata::Grass - 1, sampledata::Grass + m_random() % 6,
                                 sampledata::LastItem + 1, 0x61, 0x62, 0x63, 0xFF00 | (m_random() & 0xFF), 0xFFFF,
                                 m_random() & 0xFFFF);
        const uint32_t old = u16At(m, f.at);
        put16(m, f.at, id);
        return fmt::format("thing id at {} {} to {}", f.at, old, id);
    }
    case FieldKind::String: {
        // The field's size includes its two length bytes. fields accepts no string shorter than
        // two characters, so oldLength - 1 below cannot wrap.
        const size_t oldLength = f.size - 2;
        if (m_random() % 4 == 0) {
            // A length word that says more (or less) than the string holds.
            const uint32_t length = pick(0, 1, oldLength + 1, oldLength - 1, 0x7FFF, 0xFFFF);
            // The text stays as it is, so a reader loses its place: "hello" said to be 6 long
            // swallows the next byte, and said to be 4 long leaves the "o" to be read as the next
            // field.
            put16(m, f.at, length);
            return fmt::format("string at {} of {} said to be {}", f.at, oldLength, length);
        }
        // What the limit leaves once the old text is gone: 100 bytes with 5 of text give 60000 -
        // 95 = 59905. The inner min stops the subtraction from wrapping when an earlier edit has
        // already passed the limit; the room is then 0.
        const size_t room = MaxMessageSize - std::min(MaxMessageSize, m.size() - oldLength);
        const size_t length = std::min<size_t>(room, pick(0, 1, 255, 256, 1023, 1024, 4096, 8192, 16384, 32767,
                                                          65535));
        std::string text;
        switch (m_random() % 4) {
        case 0:
            text.assign(length, 'W');
            break;
        case 1:
            for (size_t i = 0; i < length; ++i)
                text.push_back(Awkward[m_random() % Awkward.size()]);
            break;
        case 2:
            for (size_t i = 0; i < length; ++i)
                text.push_back(static_cast<char>(m_random()));
            break;
        // 0x20 plus 0 to 0x5E: the printable ASCII characters from the space to the tilde.
        default:
            for (size_t i = 0; i < length; ++i)
                text.push_back(static_cast<char>(0x20 + m_random() % 0x5F));
        }
        wire::Bytes encoded;
        encoded.reserve(2 + length);
        encoded.push_back(static_cast<uint8_t>(length));
        encoded.push_back(static_cast<uint8_t>(length >> 8));
        for (const char c : text)
            encoded.push_back(static_cast<uint8_t>(c));
        // Length word and text are replaced together, so this string stays well formed. Offsets in
        // `all` behind it are stale from here on, which is why nothing uses them after this.
        m.erase(m.begin() + static_cast<long>(f.at), m.begin() + static_cast<long>(f.at + f.size));
        m.insert(m.begin() + static_cast<long>(f.at), encoded.begin(), encoded.end());
        return fmt::format("string at {} of {} to {} bytes", f.at, oldLength, length);
    }
    default: { // a count, a flag, a mode or any other byte
        const uint8_t old = m[f.at];
        // The draw may equal the old value; the log then shows the same number twice.
        const uint8_t value = static_cast<uint8_t>(pick(0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF, m_random() & 0xFF));
        m[f.at] = value;
        return fmt::format("{} at {} {} to {}", kindName(f.kind), f.at, old, value);
    }
    }
}

} // namespace standin
