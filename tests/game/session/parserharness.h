#pragma once
// The harness of the server-message parser tests.
//
// - MessageBuilder writes the bytes of a message: integers, strings, doubles,
//   positions, and outfits, items and creatures in the layout of the client
//   version and game features set at the time of the call.
// - ParserTest (a fixture) gives each test a fresh script engine with the client's
//   script API, the real g_game, g_map and a LocalPlayer (id PlayerId, named
//   PlayerName), a ProtocolGame whose sent messages are kept (sent()), and a small
//   synthetic thing-type table (the item ids of `items`, creature types 1..10,
//   effects 1..10 and 252).
// - Every script event is recorded in order as one text: "g_game.onLogin()" for a
//   field of g_game, "Monster#268435456:onSkullChange(3)" for a field of an object
//   (class name, then the id when the object has one). Arguments: numbers as
//   written ("3", "1.5"), strings quoted, booleans, nil, positions "pos(x,y,z)",
//   other tables as "{key=value,...}" in key order, objects as above. Fields a test
//   sets itself (run("g_game.onLogin = ...")) replace the recorder for that name.
//   The protocol's "onOpcode" is never recorded (scripts set it when they test it).
// - configure(version, features) starts each case: game state reset, client
//   version, features, the local player back in place, the game marked started
//   (so that no game start shows up in the events) and the events cleared.
// - Each test runs in a temporary working directory (where "packet.log" lands
//   while no write directory is set).
// - parse(bytes) runs one message through ProtocolGame::parseMessage with the
//   unhandled opcode 0x0C appended as a sentinel, then one dispatcher pass (so
//   posted events follow the message's own). exactlyConsumed(result, opcode) then
//   holds when the sentinel's warning names opcode as the previous one with 0
//   unread bytes: the parser took exactly its bytes. expectCases runs a table of
//   (version, features, bytes, events) rows that way.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/bindingstest.h"
#include "game/session/protocolgame.h"
#include "game/things/localplayer.h"
#include "support/logmarker.h"
#include "support/tempdir.h"

namespace parsertest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t PlayerId = 0x10000001;
constexpr const char* PlayerName = "Player";
constexpr uint8_t Sentinel = 0x0C;

// Item ids of the synthetic table.
namespace items {
enum : uint16_t {
    Ground = 100,
    Coin = 101,      // ordinary
    Gold = 102,      // stackable
    Vial = 103,      // fluid container
    Splash = 104,    // splash
    Rune = 105,      // chargeable
    Bag = 106,       // container
    Podium = 107,    // podium
    Sword = 108,     // classification 2 (has a tier)
    Hourglass = 109, // clock expire
    Ring = 110,      // wears out
    Kit = 111,       // decoration kit
    Torch = 112,     // two animation phases
    Wall = 113,      // on bottom
    Count = 120,     // table size
};
}
constexpr uint16_t CreatureTypeCount = 11;

struct OutfitSpec
{
    uint16_t lookType = 1;
    uint8_t head = 0, body = 0, legs = 0, feet = 0, addons = 0;
    uint16_t lookTypeEx = 0; // written when lookType is 0
    uint16_t mount = 0;
    uint16_t wings = 0, aura = 0, effect = 0;
    std::string shader;
};

// A creature description (0x61 new, 0x62 known, 0x63 turned).
struct CreatureFields
{
    uint16_t marker = 0x61;
    uint32_t removeId = 0;
    uint32_t id = 0x40000001;
    uint8_t kind = 1; // from 910
    uint32_t masterId = 0; // with kind 3 from 1281
    std::string name = "Rat";
    uint8_t health = 100;
    uint8_t direction = 2;
    OutfitSpec outfit;
    uint8_t lightIntensity = 0, lightColor = 0;
    uint16_t speed = 200;
    uint8_t skull = 0, shield = 0, emblem = 0, type = 0, icon = 0, mark = 255;
    uint8_t vocation = 0;
    uint8_t unpass = 1;
};

class MessageBuilder
{
public:
    MessageBuilder& u8(uint32_t v);
    MessageBuilder& u16(uint32_t v);
    MessageBuilder& u32(uint32_t v);
    MessageBuilder& u64(uint64_t v);
    MessageBuilder& str(const std::string& s);
    // The wire double: precision, then the value scaled by 10^precision, offset.
    MessageBuilder& dbl(uint8_t precision, int32_t scaled);
    MessageBuilder& pos(uint16_t x, uint16_t y, uint8_t z);
    MessageBuilder& raw(const Bytes& b);
    MessageBuilder& outfit(const OutfitSpec& o, bool withMount = true);
    // The id and, for a type with a count (stackable, fluid, splash, chargeable),
    // the count; other per-feature fields are the caller's.
    MessageBuilder& item(uint16_t id, int count = 1);
    MessageBuilder& creature(const CreatureFields& c);
    // A tile end with the count of following tiles to skip (0xFF00 + skip).
    MessageBuilder& end(uint8_t skip = 0) { return u16(0xFF00u + skip); }

    const Bytes& bytes() const { return m_bytes; }
    operator const Bytes&() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// The game protocol of the tests: keeps every message it would send.
class TestProtocolGame : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& message, bool raw = false) override;
    std::vector<Bytes> sent;
    // While set, send throws std::runtime_error (a failure that is no parse error).
    bool failSends = false;
};

struct ParseResult
{
    std::vector<std::string> events;
    std::vector<std::string> warnings; // warning lines and above
    // The sentinel's warning, empty when none.
    std::string sentinelWarning;
};

struct ParseCase
{
    uint16_t version;
    std::vector<size_t> features;
    Bytes bytes; // with the opcode
    std::vector<std::string> events;
};

class ParserTest : public BindingsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void configure(uint16_t version, std::initializer_list<size_t> features = {});
    void configure(uint16_t version, const std::vector<size_t>& features);
    ParseResult parse(const Bytes& message, bool withSentinel = true);
    // Whether the sentinel warning shows that opcode as the previous one, 0 unread.
    static bool exactlyConsumed(const ParseResult& result, uint8_t opcode);
    void expectCases(const std::vector<ParseCase>& cases);

    // A message holding the bytes (no sentinel), for calling a reader directly.
    static InputMessagePtr message(const Bytes& bytes);

    // Recorded events since the last clear.
    std::vector<std::string> events();
    void clearEvents();

    const std::shared_ptr<TestProtocolGame>& protocol() const { return m_protocol; }
    // A protocol object of a new login (nothing sent yet, the game started).
    void newProtocol();
    const LocalPlayerPtr& player() const { return m_player; }

    // Makes a creature walk (its walk state only: no step is animated).
    static void startWalking(const CreaturePtr& creature);

    // Puts a creature the map knows at a position.
    CreaturePtr placeCreature(const CreaturePtr& creature, uint32_t id, const Position& pos);

    testsupport::LogMarker m_parseLog{"parser test"};

private:
    std::shared_ptr<TestProtocolGame> m_protocol;
    LocalPlayerPtr m_player;
    // Failed messages go to "packet.log" in the working directory: a private one.
    testsupport::TempDir m_workingDir;
    std::filesystem::path m_previousDir;
};

std::string join(const std::vector<std::string>& lines, const std::string& separator = "\n");

} // namespace parsertest
