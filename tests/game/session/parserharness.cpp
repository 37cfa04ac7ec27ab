/*
 * Encodes server messages, feeds them to the game protocol and turns the script events and log
 * warnings that follow into text a test can compare. The builder asks g_game for version and
 * features and g_things for item types while it writes, so a test has to configure first and build
 * its bytes afterwards. SetUp loads the thing types, installs the recorder script and ends in
 * configure; parse then runs one message and collects the global script table "events" and the
 * marked part of the log. The g_ objects outlive a test, which is why TearDown puts them back in a
 * fixed order.
 */
#include "game/session/parserharness.h"

#include <stdexcept>

#include <fmt/format.h>

#include "bindings/clientbindings.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/proto/appearances.pb.h"
#include "game/things/thingtypemanager.h"
#include "net/outputmessage.h"

namespace parsertest {

namespace {

// Indices into the feature set of g_game. The builder writes its optional fields by them, so each
// must be the number the parser tests for the same field, or the bytes and the reader drift apart.
constexpr size_t FeatureLooktypeU16 = 42;
constexpr size_t FeatureAddons = 44;
constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureOutfitDecorations = 118;
constexpr size_t FeatureItemCountU16 = 104;
constexpr size_t FeatureCreatureEmblems = 14;
constexpr size_t FeatureCreatureMark = 41;
constexpr size_t FeatureCreatureIcons = 54;
constexpr size_t FeatureCreaturePaperdolls = 128;
constexpr size_t FeatureCreatureShader = 102;
constexpr size_t FeatureCreatureAttachedEffects = 103;

bool feature(size_t f)
{
    return g_game.getFeature(f);
}

// A one-frame type of a category, with plain flags and a number of phases.
ThingTypePtr makeType(uint16_t id, ThingCategory category, std::initializer_list<ThingFlag> flags = {},
                      uint8_t phases = 1)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    // The attribute list ends at once, so the record itself carries no attributes; the flags are
    // set on the loaded type further down.
    u8(ThingAttrLast);
    u8(1); // width
    u8(1); // height
    u8(1); // layers
    u8(1); // pattern x
    u8(1); // pattern y
    u8(1); // pattern z
    u8(phases);
    // With every dimension at 1 the record needs one sprite id per phase, each 16 bits with the
    // low byte first: two phases give 1, 0, 2, 0.
    for (int i = 0; i < phases; ++i) {
        u8(i + 1);
        u8(0);
    }
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, category, stream);
    for (const ThingFlag flag : flags)
        type->setFlag(flag, true);
    return type;
}

// Puts the type at the index equal to its id, replacing what was there. A list that is too short
// grows to id + 1, and the gap is filled with the null type so that each index below the size can
// be looked up.
void install(const ThingTypePtr& type)
{
    auto& list = g_things.getThingTypes(type->getCategory());
    if (list.size() <= type->getId())
        list.resize(type->getId() + 1u, g_things.getNullThingType());
    list[type->getId()] = type;
}

void installSyntheticTypes()
{
    using namespace items;
    // Sized to 120 up front: ids without a type of their own, such as 0 to 99 and 114 to 119, hold
    // the null type.
    g_things.getThingTypes(ThingCategoryItem).resize(Count, g_things.getNullThingType());
    const auto item = [](uint16_t id, std::initializer_list<ThingFlag> flags, uint8_t phases = 1) {
        install(makeType(id, ThingCategoryItem, flags, phases));
    };
    item(Ground, {ThingFlagGround});
    item(Coin, {});
    item(Gold, {ThingFlagStackable});
    item(Vial, {ThingFlagFluidContainer});
    item(Splash, {ThingFlagSplash});
    item(Rune, {ThingFlagChargeable});
    item(Bag, {ThingFlagContainer});
    item(Podium, {ThingFlagPodium});
    item(Sword, {});
    item(Hourglass, {ThingFlagClockExpire});
    item(Ring, {ThingFlagWearOut});
    item(Kit, {ThingFlagDecoKit});
    item(Torch, {}, 2);
    item(Wall, {ThingFlagOnBottom});
    // The classification is not a plain flag, so makeType cannot set it and it goes in through
    // appearance flags. The sword has to be installed before this, or the change would land on the
    // shared null type.
    velmora::protobuf::appearances::AppearanceFlags classified;
    classified.mutable_upgradeclassification()->set_upgrade_classification(2);
    g_things.getThingTypes(ThingCategoryItem)[Sword]->applyAppearanceFlags(classified);

    g_things.getThingTypes(ThingCategoryCreature).resize(CreatureTypeCount, g_things.getNullThingType());
    for (uint16_t id = 1; id < CreatureTypeCount; ++id)
        install(makeType(id, ThingCategoryCreature));
    // 253 entries make 252 the last valid index; 0 and 11 to 251 stay the null type.
    g_things.getThingTypes(ThingCategoryEffect).resize(253, g_things.getNullThingType());
    for (uint16_t id = 1; id <= 10; ++id)
        install(makeType(id, ThingCategoryEffect));
    install(makeType(252, ThingCategoryEffect));
}

// The recorder: every "on..." field of g_game and of any object that a script
// has not set itself records its call.
constexpr const char* RecorderScript = R"lua(
events = {}
local function name(o)
  local ok, n = pcall(function() return o:getClassName() end)
  n = ok and n or 'object'
  local okId, id = pcall(function() return o:getId() end)
  if okId and id ~= nil then n = n .. '#' .. string.format('%d', id) end
  return n
end
local show
show = function(v)
  local t = type(v)
  if t == 'nil' then return 'nil' end
  if t == 'boolean' then return tostring(v) end
  if t == 'number' then
    if v == math.floor(v) and math.abs(v) < 2^53 then return string.format('%d', v) end
    return tostring(v)
  end
  if t == 'string' then return '"' .. v .. '"' end
  if t == 'table' then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    if #keys == 3 and v.x and v.y and v.z then return string.format('pos(%d,%d,%d)', v.x, v.y, v.z) end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
    return '{' .. table.concat(parts, ',') .. '}'
  end
  if t == 'userdata' then return name(v) end
  return t
end
function recordEvent(prefix, field, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  events[#events + 1] = prefix .. field .. '(' .. table.concat(parts, ', ') .. ')'
end
local function isEvent(k) return type(k) == 'string' and k:sub(1, 2) == 'on' end
setmetatable(g_game, {__index = function(_, k)
  if isEvent(k) then return function(...) recordEvent('g_game.', k, ...) end end
end})
setmetatable(LuaObject, {__index = function(_, k)
  if isEvent(k) and k ~= 'onOpcode' then
    return function(self, ...) recordEvent(name(self) .. ':', k, ...) end
  end
end})
)lua";

} // namespace

// ---- MessageBuilder ----

MessageBuilder& MessageBuilder::u8(uint32_t v)
{
    // Keeps only the low 8 bits, so u8(300) writes 44. The wider writers are built on this one and
    // put the low part first: u16(0x1234) writes 0x34, then 0x12.
    m_bytes.push_back(static_cast<uint8_t>(v));
    return *this;
}

MessageBuilder& MessageBuilder::u16(uint32_t v)
{
    return u8(v & 0xFF).u8((v >> 8) & 0xFF);
}

MessageBuilder& MessageBuilder::u32(uint32_t v)
{
    return u16(v & 0xFFFF).u16(v >> 16);
}

MessageBuilder& MessageBuilder::u64(uint64_t v)
{
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

MessageBuilder& MessageBuilder::str(const std::string& s)
{
    // The length prefix has 16 bits while the whole text is appended, so the text must not exceed
    // 65535 bytes.
    u16(static_cast<uint32_t>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
}

MessageBuilder& MessageBuilder::dbl(uint8_t precision, int32_t scaled)
{
    // The sum is made in unsigned arithmetic, so negative values wrap to the right place below the
    // offset. For 1.5, dbl(2, 150) writes 2 and then 0x80000095; a scaled value of -1 gives
    // 0x7FFFFFFE.
    return u8(precision).u32(static_cast<uint32_t>(scaled) + 0x7FFFFFFFu);
}

MessageBuilder& MessageBuilder::pos(uint16_t x, uint16_t y, uint8_t z)
{
    return u16(x).u16(y).u8(z);
}

MessageBuilder& MessageBuilder::raw(const Bytes& b)
{
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
}

MessageBuilder& MessageBuilder::outfit(const OutfitSpec& o, bool withMount)
{
    // Without the feature only one byte is written, so lookType must stay below 256: 256 would go
    // out as 0 and still be followed by the colours.
    if (feature(FeatureLooktypeU16))
        u16(o.lookType);
    else
        u8(o.lookType);
    if (o.lookType != 0) {
        u8(o.head).u8(o.body).u8(o.legs).u8(o.feet);
        if (feature(FeatureAddons))
            u8(o.addons);
    } else {
        u16(o.lookTypeEx);
    }
    if (withMount && feature(FeatureMounts)) {
        u16(o.mount);
        // From 1281 a mount other than 0 brings four more bytes, written here as zeros.
        if (g_game.getClientVersion() >= 1281 && o.mount != 0)
            u32(0);
    }
    if (withMount && feature(FeatureOutfitDecorations))
        u16(o.wings).u16(o.aura).u16(o.effect).str(o.shader);
    return *this;
}

MessageBuilder& MessageBuilder::item(uint16_t id, int count)
{
    u16(id);
    const auto& list = g_things.getThingTypes(ThingCategoryItem);
    // An id beyond the table gets no count, and for a type without a count the argument is
    // ignored. With the 16-bit count feature off, item(Gold, 5) writes 0x66, 0x00, 0x05 and
    // item(Coin, 5) only 0x65, 0x00.
    if (id < list.size()) {
        const auto& type = list[id];
        if (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()) {
            if (feature(FeatureItemCountU16))
                u16(static_cast<uint32_t>(count));
            else
                u8(static_cast<uint32_t>(count));
        }
    }
    return *this;
}

MessageBuilder& MessageBuilder::creature(const CreatureFields& c)
{
    const uint16_t version = g_game.getClientVersion();
    u16(c.marker);
    // The turned form ends here: id, direction and, from 953, the unpass byte.
    if (c.marker == 0x63) {
        u32(c.id).u8(c.direction);
        if (version >= 953)
            u8(c.unpass);
        return *this;
    }
    // The known form has neither removal id, kind nor name. Any other marker value takes the full
    // form of a new creature.
    if (c.marker == 0x62) {
        u32(c.id);
    } else {
        u32(c.removeId).u32(c.id);
        if (version >= 910)
            u8(c.kind);
        if (version >= 1281 && c.kind == 3)
            u32(c.masterId);
        str(c.name);
    }
    u8(c.health).u8(c.direction);
    outfit(c.outfit);
    u8(c.lightIntensity).u8(c.lightColor).u16(c.speed);
    if (version >= 1281)
        u8(0); // no icons
    u8(c.skull).u8(c.shield);
    if (feature(FeatureCreatureEmblems) && c.marker == 0x61)
        u8(c.emblem);
    // From 1281 the master id can be written twice, once for kind 3 above and once for type 3
    // here, since the two fields are tested separately.
    if (feature(FeatureCreatureMark)) {
        u8(c.type);
        if (version >= 1281 && c.type == 3)
            u32(c.masterId);
        if (version >= 1281 && c.type == 0)
            u8(c.vocation);
    }
    if (feature(FeatureCreatureIcons))
        u8(c.icon);
    // The feature is tested a second time because the icon byte, which has its own feature, lies
    // between type and mark.
    if (feature(FeatureCreatureMark)) {
        u8(c.mark);
        if (version < 1281)
            u16(0);
    }
    if (version >= 1281)
        u8(0);
    if (version >= 854)
        u8(c.unpass);
    if (feature(FeatureCreaturePaperdolls))
        u8(0);
    if (feature(FeatureCreatureShader))
        str("");
    if (feature(FeatureCreatureAttachedEffects))
        u8(0);
    return *this;
}

// ---- TestProtocolGame ----

void TestProtocolGame::send(const OutputMessagePtr& message, bool)
{
    // Throws before anything is stored, so a refused message does not show up in sent.
    if (failSends)
        throw std::runtime_error("connection refused the message");
    const std::string bytes = message->getBuffer();
    sent.emplace_back(bytes.begin(), bytes.end());
}

// ---- ParserTest ----

void ParserTest::SetUp()
{
    // Remembered before the change of directory so that TearDown can go back to it.
    m_previousDir = std::filesystem::current_path();
    std::filesystem::current_path(m_workingDir.path());
    BindingsTest::SetUp();
    Client::registerLuaFunctions();
    g_lua.registerClass<TestProtocolGame, ProtocolGame>("TestProtocolGame");
    g_dispatcher.init();
    g_gameConfig.setLastSupportedVersion(1600);
    // The synthetic types are read from records in the layout of this version, so it must be set
    // before installSyntheticTypes.
    g_game.setClientVersion(860);
    g_things.init();
    installSyntheticTypes();
    g_map.setupFloors();

    m_player = std::make_shared<LocalPlayer>();
    m_player->setId(PlayerId);
    m_player->setName(PlayerName);
    m_protocol = std::make_shared<TestProtocolGame>();
    m_protocol->setLocalPlayer(m_player);

    // The script hangs its metatables on g_game and LuaObject, so the bindings must be registered
    // by now. Events raised before this point are not recorded.
    ASSERT_EQ(run(RecorderScript), 0);
    configure(860);
}

void ParserTest::TearDown()
{
    // The game is reset while player, protocol and map still exist. The thing types go only after
    // the map is cleared and the dispatcher has run what was posted, and the base fixture comes
    // down after the shared objects are released.
    g_game.resetGameStates();
    g_game.setLocalPlayer(nullptr);
    // Texts the messages posted to the map dispatcher land before the map is cleared.
    g_mapDispatcher.poll();
    g_map.clearSessionState();
    g_map.setCentralPosition(Position());
    g_map.setLight({}); // the world light outlives a session
    g_dispatcher.poll();
    g_game.setClientVersion(0);
    g_things.terminate();
    m_protocol.reset();
    m_player.reset();
    BindingsTest::TearDown();
    // Done last, and before m_workingDir is destroyed along with the fixture, so the temporary
    // directory is no longer the current one by then.
    std::filesystem::current_path(m_previousDir);
}

void ParserTest::newProtocol()
{
    // The new object starts with an empty sent list and failSends off. A reference obtained from
    // protocol() follows the replacement, while a copied pointer keeps the old object.
    m_protocol = std::make_shared<TestProtocolGame>();
    m_protocol->setLocalPlayer(m_player);
    m_protocol->setGameInitialized(true);
}

void ParserTest::configure(uint16_t version, std::initializer_list<size_t> features)
{
    configure(version, std::vector<size_t>(features));
}

void ParserTest::configure(uint16_t version, const std::vector<size_t>& features)
{
    g_game.resetGameStates();
    g_game.setClientVersion(version);
    // Features are cleared after the version is set, so the case runs with the listed ones alone,
    // whatever the version change switched on. The protocol object is kept, so its sent list
    // carries over from case to case.
    for (size_t f = 0; f < Game::FeatureCount; ++f)
        g_game.disableFeature(f);
    for (const size_t f : features)
        g_game.enableFeature(f);
    g_game.setLocalPlayer(m_player);
    m_protocol->setGameInitialized(true);
    // What the reset posted runs now, not inside the first message.
    g_dispatcher.poll();
    // Comes last, because the reset and the dispatcher pass above may themselves record events.
    clearEvents();
}

ParseResult ParserTest::parse(const Bytes& message, bool withSentinel)
{
    std::string buffer(message.begin(), message.end());
    if (withSentinel)
        buffer.push_back(static_cast<char>(Sentinel));
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(buffer);
    // Limits the warnings collected below to those logged from here on.
    m_parseLog.mark();
    m_protocol->parseMessage(msg);
    g_dispatcher.poll();

    ParseResult result;
    result.events = events();
    result.warnings = m_parseLog.lines(Fw::LogWarning);
    const std::string marker = fmt::format("Unhandled opcode 0x{:02X}", Sentinel);
    // If several lines match, the last one wins. The test is on the text alone, so a 0x0C inside
    // the message that is reported as unhandled counts too, even without a sentinel.
    for (const auto& line : result.warnings) {
        if (line.find(marker) != std::string::npos)
            result.sentinelWarning = line;
    }
    // The next call starts from an empty list. Events a test caused before this call and did not
    // clear are part of this result.
    clearEvents();
    return result;
}

InputMessagePtr ParserTest::message(const Bytes& bytes)
{
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string(bytes.begin(), bytes.end()));
    return msg;
}

bool ParserTest::exactlyConsumed(const ParseResult& result, uint8_t opcode)
{
    // Matches the wording of the parser's own warning, with the sentinel spelled out as 0x0C (12),
    // so a change of either must be made here too. The opcode appears in hex and decimal, such as
    // "0xB4 (180)". A parser that reads past its message swallows the sentinel, no such line
    // appears, and the answer is false.
    const std::string expected =
        fmt::format("Unhandled opcode 0x0C (12) with 0 unread bytes; previous opcode: 0x{:02X} ({});", opcode, opcode);
    return result.sentinelWarning.find(expected) != std::string::npos;
}

void ParserTest::expectCases(const std::vector<ParseCase>& cases)
{
    for (const auto& c : cases) {
        // The first byte is read as the opcode below. An empty row ends the whole function, while
        // a failed expectation lets the remaining rows run.
        ASSERT_FALSE(c.bytes.empty());
        SCOPED_TRACE(testing::Message() << "version " << c.version << " opcode " << int(c.bytes[0]) << " bytes "
                                        << c.bytes.size());
        // The row's bytes already exist at this point, so they must have been built in the layout
        // of the same version and features.
        configure(c.version, c.features);
        const ParseResult result = parse(c.bytes);
        EXPECT_TRUE(exactlyConsumed(result, c.bytes[0])) << join(result.warnings);
        EXPECT_EQ(join(result.events), join(c.events));
    }
}

std::vector<std::string> ParserTest::events()
{
    // Fetches the list as one text joined by newlines and splits it again, so an event whose
    // string argument contains a newline comes back as several entries. "a\nb" gives "a" and "b";
    // an empty text skips the loop and gives an empty list.
    run("local out = {} for i, e in ipairs(events) do out[i] = e end return table.concat(out, '\\n')");
    const std::string text = g_lua.popValue<std::string>();
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

void ParserTest::clearEvents()
{
    // A new table takes the old one's place; the recorder looks up the global at each call and so
    // goes on writing into the new one.
    run("events = {}");
}

void ParserTest::startWalking(const CreaturePtr& creature)
{
    // A step northwards onto the square it stands on.
    const Position to = creature->getPosition();
    // y grows southwards: a creature at (100,100,7) walks from (100,101,7). The step ends where
    // the creature already stands, so its place on the map need not change.
    Position from = to;
    ++from.y;
    creature->walk(from, to);
}

CreaturePtr ParserTest::placeCreature(const CreaturePtr& creature, uint32_t id, const Position& pos)
{
    // The id is set first, so that the map registers the creature under it.
    creature->setId(id);
    g_map.addCreature(creature);
    g_map.addThing(creature, pos, -1);
    // Drops the events of the placement along with any recorded earlier. No dispatcher pass is
    // made, so an event still waiting there would appear in the next parse.
    clearEvents();
    return creature;
}

std::string join(const std::vector<std::string>& lines, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += separator;
        out += lines[i];
    }
    return out;
}

} // namespace parsertest
