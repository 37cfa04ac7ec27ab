#pragma once
// The stand-in server's small world: one floor of grass and stone walled in, the
// player, a rat, a torch, gold coins and a sword, and the player's inventory; and
// the server-side writers of what the client reads about it (map areas, tiles,
// creatures, items) in the version-860 layout the sample work directory uses.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "wirewriter.h"

namespace standin {

struct Position
{
    int x = 0;
    int y = 0;
    int z = 7;
    auto operator<=>(const Position&) const = default;
    std::string text() const;
};

struct Creature
{
    uint32_t id = 0;
    std::string name;
    uint8_t lookType = 0;
    uint8_t direction = 2; // south
    uint8_t health = 100;
    uint16_t speed = 220;
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 0;
    Position position;
};

struct Item
{
    uint16_t id = 0;
    uint8_t count = 1; // written only for stackable items
};

struct Tile
{
    uint16_t ground = 0;
    std::vector<uint16_t> bottom;     // walls: drawn over the ground, never moved
    std::vector<Item> items;          // ordinary items, top first
};

class World
{
public:
    static constexpr int FirstInventorySlot = 1;
    static constexpr int LastInventorySlot = 10;
    // The ids the client told the server about; 0x10000000.. are players.
    static constexpr uint32_t PlayerId = 0x10000001;
    static constexpr uint32_t RatId = 0x40000001;

    explicit World(const std::string& playerName);

    const Creature& player() const { return m_player; }
    const Creature& rat() const { return m_rat; }
    const Tile* tile(const Position& pos) const;
    const std::optional<Item>& inventory(int slot) const { return m_inventory.at(static_cast<size_t>(slot)); }

    // Writers of the messages the client reads.
    void writeLogin(e2ewire::Writer& out) const;
    void writeMapDescription(e2ewire::Writer& out) const;
    void writeInventory(e2ewire::Writer& out) const;
    static void writeItem(e2ewire::Writer& out, const Item& item);

    // A step of the player (0 north, 1 east, 2 south, 3 west). On success, writes
    // the creature move and the strip of map that comes into view; on refusal, the
    // cancel-walk message. Returns whether the player moved.
    bool walk(uint8_t direction, e2ewire::Writer& out);

    // A thing moved from a map square (stack position and id as the client saw
    // them) into an inventory slot. Writes the tile's removal and the slot's new
    // item, or a status message saying why not. Returns whether it was moved.
    bool moveToInventory(const Position& from, uint16_t thingId, uint8_t stackPos, int slot, e2ewire::Writer& out,
                         std::string& why);

    // A thing moved from an inventory slot onto a map square next to the player (or
    // the player's own): writes the slot's clearing and the item added on top of
    // the square, or a status message saying why not.
    bool moveToFloor(int slot, uint16_t thingId, const Position& to, e2ewire::Writer& out, std::string& why);

    // The echo of what the player said, as every creature around hears it.
    void writeSay(e2ewire::Writer& out, const std::string& text) const;
    static void writeStatus(e2ewire::Writer& out, const std::string& text);

private:
    Tile* mutableTile(const Position& pos);
    bool walkable(const Position& pos) const;
    std::vector<const Creature*> creaturesAt(const Position& pos) const;
    void writeTile(e2ewire::Writer& out, const Position& pos, const Tile& tile) const;
    void writeCreature(e2ewire::Writer& out, const Creature& creature) const;
    // The client's map area rule: floors 7 up to 0 for a ground-level centre, each
    // shifted by its distance from the centre's floor, empty squares run-length
    // coded.
    void writeArea(e2ewire::Writer& out, int x, int y, int z, int width, int height) const;

    std::map<Position, Tile> m_tiles;
    Creature m_player;
    Creature m_rat;
    std::array<std::optional<Item>, LastInventorySlot + 1> m_inventory{};
};

} // namespace standin
