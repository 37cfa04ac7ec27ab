#include "standinworld.h"

#include <cstdlib>

#include "samplegamedata.h"

namespace standin {

namespace {

using e2ewire::Writer;
using namespace sampledata;

// The client's aware range around its centre, from its default viewport (8 x 6).
constexpr int AwareLeft = 8;
constexpr int AwareTop = 6;
constexpr int AwareRight = 9;
constexpr int AwareBottom = 7;
constexpr int AwareWidth = AwareLeft + AwareRight + 1;
constexpr int AwareHeight = AwareTop + AwareBottom + 1;
constexpr int GroundFloor = 7;

constexpr int MinX = 92, MaxX = 108, MinY = 94, MaxY = 106;

constexpr uint8_t SayMode = 1;          // server byte of "say" at protocol 860
constexpr uint8_t StatusMode = 22;      // a status line at the bottom of the screen
constexpr uint8_t OpLogin = 0x17;
constexpr uint8_t OpEnterGame = 0x0F;
constexpr uint8_t OpMapDescription = 0x64;
constexpr uint8_t OpMoveNorth = 0x65;
constexpr uint8_t OpAddThing = 0x6A;
constexpr uint8_t OpRemoveThing = 0x6C;
constexpr uint8_t OpCreatureMove = 0x6D;
constexpr uint8_t OpInventorySet = 0x78;
constexpr uint8_t OpInventoryClear = 0x79;
constexpr uint8_t OpWorldLight = 0x82;
constexpr uint8_t OpTalk = 0xAA;
constexpr uint8_t OpTextMessage = 0xB4;
constexpr uint8_t OpCancelWalk = 0xB5;

bool stackable(uint16_t id) { return id == GoldCoins; }

const char* itemName(uint16_t id)
{
    switch (id) {
    case Torch:
        return "a torch";
    case GoldCoins:
        return "gold coins";
    case Sword:
        return "a sword";
    default:
        return "an item";
    }
}

} // namespace

std::string Position::text() const
{
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
}

World::World(const std::string& playerName)
{
    for (int x = MinX; x <= MaxX; ++x) {
        for (int y = MinY; y <= MaxY; ++y) {
            Tile& t = m_tiles[Position{x, y, GroundFloor}];
            const bool stone = x >= 102 && x <= 106 && y >= 96 && y <= 99;
            t.ground = stone ? StoneFloor : Grass;
            const bool border = x == MinX || x == MaxX || y == MinY || y == MaxY;
            const bool innerWall = x == 95 && y >= 97 && y <= 103;
            if (border || innerWall)
                t.bottom.push_back(Wall);
        }
    }
    m_tiles[Position{97, 99, GroundFloor}].items.push_back(Item{Torch, 1});
    m_tiles[Position{101, 100, GroundFloor}].items.push_back(Item{GoldCoins, 25});
    m_tiles[Position{99, 102, GroundFloor}].items.push_back(Item{Sword, 1});

    m_player.id = PlayerId;
    m_player.name = playerName;
    m_player.lookType = PlayerLook;
    m_player.lightIntensity = 2;
    m_player.lightColor = WarmLightColor;
    m_player.position = Position{100, 100, GroundFloor};

    m_rat.id = RatId;
    m_rat.name = "Rat";
    m_rat.lookType = RatLook;
    m_rat.direction = 3; // west
    m_rat.speed = 160;
    m_rat.position = Position{104, 98, GroundFloor};
}

const Tile* World::tile(const Position& pos) const
{
    const auto it = m_tiles.find(pos);
    return it == m_tiles.end() ? nullptr : &it->second;
}

Tile* World::mutableTile(const Position& pos)
{
    const auto it = m_tiles.find(pos);
    return it == m_tiles.end() ? nullptr : &it->second;
}

std::vector<const Creature*> World::creaturesAt(const Position& pos) const
{
    std::vector<const Creature*> out;
    for (const Creature* c : {&m_player, &m_rat})
        if (c->position == pos)
            out.push_back(c);
    return out;
}

bool World::walkable(const Position& pos) const
{
    const Tile* t = tile(pos);
    return t && t->ground != 0 && t->bottom.empty() && creaturesAt(pos).empty();
}

void World::writeItem(Writer& out, const Item& item)
{
    out.u16(item.id);
    if (stackable(item.id))
        out.u8(item.count);
}

void World::writeCreature(Writer& out, const Creature& c) const
{
    // Always the "unknown creature" form: the client replaces what it had.
    out.u16(0x61).u32(0).u32(c.id).str(c.name);
    out.u8(c.health).u8(c.direction);
    out.u8(c.lookType).u8(0).u8(0).u8(0).u8(0); // look type and its four colours
    out.u8(c.lightIntensity).u8(c.lightColor).u16(c.speed);
    out.u8(0).u8(0); // skull, shield
    out.u8(1);       // blocks the way
}

// Stack order as the client keeps it: ground, walls, creatures, then ordinary
// items with the newest on top.
void World::writeTile(Writer& out, const Position& pos, const Tile& t) const
{
    if (t.ground)
        out.u16(t.ground);
    for (const uint16_t id : t.bottom)
        out.u16(id);
    for (const Creature* c : creaturesAt(pos))
        writeCreature(out, *c);
    for (const Item& item : t.items)
        writeItem(out, item);
}

void World::writeArea(Writer& out, int x, int y, int z, int width, int height) const
{
    // A ground-level centre sees floors 7 down to 0; this world has only floor 7.
    int skip = -1;
    for (int nz = GroundFloor; nz >= 0; --nz) {
        const int offset = z - nz;
        for (int nx = 0; nx < width; ++nx) {
            for (int ny = 0; ny < height; ++ny) {
                const Position pos{x + offset + nx, y + offset + ny, nz};
                const Tile* t = tile(pos);
                if (t) {
                    if (skip >= 0)
                        out.u8(static_cast<uint32_t>(skip)).u8(0xFF);
                    skip = 0;
                    writeTile(out, pos, *t);
                } else if (++skip == 0xFF) {
                    out.u8(0xFF).u8(0xFF);
                    skip = -1;
                }
            }
        }
    }
    if (skip >= 0)
        out.u8(static_cast<uint32_t>(skip)).u8(0xFF);
}

void World::writeLogin(Writer& out) const
{
    out.u8(OpLogin).u32(m_player.id).u16(50).u8(0); // id, server beat, no bug reports
    out.u8(OpEnterGame);
}

void World::writeMapDescription(Writer& out) const
{
    const Position& c = m_player.position;
    out.u8(OpMapDescription).pos(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y), static_cast<uint8_t>(c.z));
    writeArea(out, c.x - AwareLeft, c.y - AwareTop, c.z, AwareWidth, AwareHeight);
    out.u8(OpWorldLight).u8(180).u8(215); // a late afternoon: dim enough for the torch to show
}

void World::writeInventory(Writer& out) const
{
    for (int slot = FirstInventorySlot; slot <= LastInventorySlot; ++slot) {
        const auto& item = m_inventory[static_cast<size_t>(slot)];
        if (item) {
            out.u8(OpInventorySet).u8(static_cast<uint32_t>(slot));
            writeItem(out, *item);
        } else {
            out.u8(OpInventoryClear).u8(static_cast<uint32_t>(slot));
        }
    }
}

bool World::walk(uint8_t direction, Writer& out)
{
    static constexpr int dx[] = {0, 1, 0, -1};
    static constexpr int dy[] = {-1, 0, 1, 0};
    if (direction > 3)
        return false;
    const Position from = m_player.position;
    const Position to{from.x + dx[direction], from.y + dy[direction], from.z};
    m_player.direction = direction;
    if (!walkable(to)) {
        out.u8(OpCancelWalk).u8(direction);
        return false;
    }
    m_player.position = to;
    out.u8(OpCreatureMove).u16(0xFFFF).u32(m_player.id).pos(static_cast<uint16_t>(to.x), static_cast<uint16_t>(to.y),
                                                              static_cast<uint8_t>(to.z));
    // The strip of squares the new centre brings into view.
    out.u8(OpMoveNorth + direction);
    switch (direction) {
    case 0:
        writeArea(out, to.x - AwareLeft, to.y - AwareTop, to.z, AwareWidth, 1);
        break;
    case 1:
        writeArea(out, to.x + AwareRight, to.y - AwareTop, to.z, 1, AwareHeight);
        break;
    case 2:
        writeArea(out, to.x - AwareLeft, to.y + AwareBottom, to.z, AwareWidth, 1);
        break;
    default:
        writeArea(out, to.x - AwareLeft, to.y - AwareTop, to.z, 1, AwareHeight);
        break;
    }
    return true;
}

bool World::moveToInventory(const Position& from, uint16_t thingId, uint8_t stackPos, int slot, Writer& out,
                            std::string& why)
{
    Tile* t = mutableTile(from);
    const Position& at = m_player.position;
    if (slot < FirstInventorySlot || slot > LastInventorySlot)
        why = "There is no such slot.";
    else if (!t)
        why = "There is nothing there.";
    else if (from.z != at.z || std::abs(from.x - at.x) > 1 || std::abs(from.y - at.y) > 1)
        why = "You are too far away.";
    else if (m_inventory[static_cast<size_t>(slot)])
        why = "That slot is not empty.";
    if (!why.empty()) {
        writeStatus(out, why);
        return false;
    }
    // Stack positions below the ordinary items: ground, walls, creatures.
    const size_t firstItem = (t->ground ? 1 : 0) + t->bottom.size() + creaturesAt(from).size();
    if (stackPos < firstItem || stackPos - firstItem >= t->items.size() ||
        t->items[stackPos - firstItem].id != thingId) {
        why = "You cannot move that.";
        writeStatus(out, why);
        return false;
    }
    const Item item = t->items[stackPos - firstItem];
    t->items.erase(t->items.begin() + static_cast<long>(stackPos - firstItem));
    m_inventory[static_cast<size_t>(slot)] = item;
    out.u8(OpRemoveThing).pos(static_cast<uint16_t>(from.x), static_cast<uint16_t>(from.y), static_cast<uint8_t>(from.z))
        .u8(stackPos);
    out.u8(OpInventorySet).u8(static_cast<uint32_t>(slot));
    writeItem(out, item);
    why = std::string("You take ") + itemName(item.id) + ".";
    writeStatus(out, why);
    return true;
}

bool World::moveToFloor(int slot, uint16_t thingId, const Position& to, Writer& out, std::string& why)
{
    Tile* t = mutableTile(to);
    const Position& at = m_player.position;
    if (slot < FirstInventorySlot || slot > LastInventorySlot || !m_inventory[static_cast<size_t>(slot)] ||
        m_inventory[static_cast<size_t>(slot)]->id != thingId)
        why = "You do not have that.";
    else if (!t || !t->ground || !t->bottom.empty())
        why = "There is no room.";
    else if (to.z != at.z || std::abs(to.x - at.x) > 1 || std::abs(to.y - at.y) > 1)
        why = "You are too far away.";
    if (!why.empty()) {
        writeStatus(out, why);
        return false;
    }
    const Item item = *m_inventory[static_cast<size_t>(slot)];
    m_inventory[static_cast<size_t>(slot)].reset();
    t->items.insert(t->items.begin(), item);
    out.u8(OpInventoryClear).u8(static_cast<uint32_t>(slot));
    out.u8(OpAddThing).pos(static_cast<uint16_t>(to.x), static_cast<uint16_t>(to.y), static_cast<uint8_t>(to.z));
    writeItem(out, item);
    why = std::string("You drop ") + itemName(item.id) + ".";
    writeStatus(out, why);
    return true;
}

void World::writeSay(Writer& out, const std::string& text) const
{
    const Position& p = m_player.position;
    out.u8(OpTalk).str(m_player.name).u8(SayMode).pos(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y),
                                                       static_cast<uint8_t>(p.z));
    out.str(text);
}

void World::writeStatus(Writer& out, const std::string& text)
{
    out.u8(OpTextMessage).u8(StatusMode).str(text);
}

} // namespace standin
