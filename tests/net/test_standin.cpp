// The stand-in server the sample work directory plays against: its login web
// service, the game server's checks of the login block, and its world's answers to
// steps and moves (the normal paths are played end to end by the client).
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gameserverstandin.h"
#include "samplegamedata.h"
#include "standinserver.h"
#include "standinworld.h"
#include "testrsakey.h"

namespace {

using e2ewire::Writer;
using standin::Position;
using standin::World;

class StandInServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin::Options options;
        options.httpPort = 0;
        options.gamePort = 0;
        options.password = "right";
        m_server = std::make_unique<standin::StandInServer>(options);
        m_server->start();
    }

    httplib::Result login(const std::string& body) const
    {
        httplib::Client client("127.0.0.1", m_server->httpPort());
        return client.Post("/login", body, "application/json");
    }

    std::string sessionKey() const
    {
        const auto answer = login(R"({"email":"player@velmora.test","password":"right"})");
        return nlohmann::json::parse(answer->body)["session"]["sessionkey"].get<std::string>();
    }

    std::unique_ptr<standin::StandInServer> m_server;
};

TEST_F(StandInServerTest, TheLoginServiceAnswersTheAccountAndRefusesOthers)
{
    const auto ok = login(R"({"email":"player@velmora.test","password":"right","stayloggedin":true,"type":"login"})");
    ASSERT_TRUE(ok);
    const auto answer = nlohmann::json::parse(ok->body);
    EXPECT_EQ(answer["session"]["sessionkey"].get<std::string>().size(), 32u);
    EXPECT_EQ(answer["playdata"]["characters"][0]["name"], "Ayla");
    EXPECT_EQ(answer["playdata"]["worlds"][0]["externalport"], m_server->gamePort());
    EXPECT_EQ(answer["playdata"]["worlds"][0]["externaladdress"], "127.0.0.1");
    // Two logins get two keys.
    EXPECT_NE(sessionKey(), sessionKey());

    const struct
    {
        const char* body;
        int code;
    } refusals[] = {
        {R"({"email":"player@velmora.test","password":"wrong"})", 3},
        {R"({"email":"someone@else","password":"right"})", 3},
        {R"({"email":"player@velmora.test"})", 3},
        {"not json", 1},
    };
    for (const auto& refusal : refusals) {
        const auto result = login(refusal.body);
        ASSERT_TRUE(result) << refusal.body;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(nlohmann::json::parse(result->body)["errorCode"], refusal.code) << refusal.body;
    }
    // The password reaches no event line.
    for (const auto& line : m_server->events())
        EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

// Raw RSA with the public exponent, as the client encrypts the login block.
wire::Bytes rsaEncrypt(const wire::Bytes& block)
{
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    BN_dec2bn(&n, nettest::KeyN.c_str());
    BN_dec2bn(&e, "65537");
    BIGNUM* m = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
    BIGNUM* c = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(c, m, e, n, ctx);
    wire::Bytes out(128);
    BN_bn2binpad(c, out.data(), static_cast<int>(out.size()));
    BN_CTX_free(ctx);
    BN_free(c);
    BN_free(m);
    BN_free(e);
    BN_free(n);
    return out;
}

// A connection to the game server that sends the login message as the client
// does (checksum, RSA block with the XTEA key) and reads the answers.
class GameClient
{
public:
    explicit GameClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot connect");
        m_peer = std::make_unique<nettest::Peer>(m_fd);
    }
    ~GameClient() { m_peer->close(); }

    void login(const std::string& sessionKey, const std::string& character, uint16_t version = 860)
    {
        Writer block;
        block.u8(0);
        for (const uint32_t word : m_key)
            block.u32(word);
        block.u8(0).str(sessionKey).str(character);
        block.data.resize(128, 0);
        Writer message;
        message.u8(0x0A).u16(11).u16(version);
        const wire::Bytes encrypted = rsaEncrypt(block.data);
        message.data.insert(message.data.end(), encrypted.begin(), encrypted.end());
        m_peer->send(wire::frame(message.data, {false, wire::Word::Checksum, false, {}}));
    }
    void send(const wire::Bytes& payload) { m_peer->send(wire::frame(payload, format())); }
    wire::Bytes read() { return m_peer->readPayload(format()); }
    bool closedByServer() { return m_peer->waitForClose(std::chrono::seconds(5)); }
    bool readable(std::chrono::milliseconds timeout) const { return m_peer->readable(timeout); }

private:
    wire::Format format() const { return {false, wire::Word::Checksum, true, m_key}; }
    int m_fd = -1;
    std::unique_ptr<nettest::Peer> m_peer;
    wire::Key m_key{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
};

std::string loginError(const wire::Bytes& payload)
{
    if (payload.size() < 3 || payload[0] != 0x14)
        return "not a login error";
    return std::string(payload.begin() + 3, payload.end());
}

TEST_F(StandInServerTest, TheGameServerRefusesUnknownSessionsOtherCharactersAndVersions)
{
    const std::string key = sessionKey();
    const struct
    {
        std::string sessionKey;
        std::string character;
        uint16_t version;
        std::string error;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", "Ayla", 860, "Your session has expired. Please log in again."},
        {key, "Someone", 860, "This character does not belong to your account."},
        {key, "Ayla", 1100, "Only protocol version 860 is allowed."},
    };
    for (const auto& c : cases) {
        GameClient client(m_server->gamePort());
        client.login(c.sessionKey, c.character, c.version);
        EXPECT_EQ(loginError(client.read()), c.error);
        EXPECT_TRUE(client.closedByServer());
    }
}

TEST_F(StandInServerTest, AGameSessionEntersWalksSaysAndLogsOut)
{
    GameClient client(m_server->gamePort());
    client.login(sessionKey(), "Ayla");
    const wire::Bytes enter = client.read();
    ASSERT_GE(enter.size(), 9u);
    EXPECT_EQ(enter[0], 0x17);
    EXPECT_EQ(enter.back(), 0x0F) << "enter game after the login";
    const wire::Bytes map = client.read();
    EXPECT_EQ(map[0], 0x64);
    client.read(); // the welcome line

    client.send({0x68}); // a step west
    const wire::Bytes step = client.read();
    EXPECT_EQ(step[0], 0x6D);
    Writer say;
    say.u8(0x96).u8(1).str("hi");
    client.send(say.data);
    const wire::Bytes echo = client.read();
    EXPECT_EQ(echo[0], 0xAA);
    client.send({0x14});
    EXPECT_TRUE(client.closedByServer());
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla logged out", std::chrono::seconds(5)));
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla walked west to 99,100,7", std::chrono::seconds(1)));
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla says \"hi\"", std::chrono::seconds(1)));
}

TEST_F(StandInServerTest, ALoginBlockThatIsNotOneIsAnErrorOfThatConnectionOnly)
{
    {
        GameClient client(m_server->gamePort());
        Writer garbage;
        garbage.u8(0x0A).u16(11).u16(860);
        garbage.data.resize(5 + 128, 0x55);
        client.send(garbage.data); // not even checksummed as a login
        EXPECT_TRUE(client.closedByServer());
    }
    EXPECT_TRUE(m_server->waitForEvent("game: connection of a client ended", std::chrono::seconds(5)));
    // The server still serves the next client.
    GameClient client(m_server->gamePort());
    client.login(sessionKey(), "Ayla");
    EXPECT_EQ(client.read()[0], 0x17);
}

// A quiet session: the server asks for a ping every interval (0x1D) and takes the
// answer (0x1E); a ping of the client (0x1D) is answered at once (0x1E); a silent
// server answers nothing until it speaks again.
TEST(StandInPings, TheServerPingsAnswersAndCanFallSilent)
{
    standin::Options options;
    options.httpPort = 0;
    options.gamePort = 0;
    options.password = "right";
    options.pingInterval = std::chrono::milliseconds(50);
    standin::StandInServer server(options);
    server.start();
    httplib::Client http("127.0.0.1", server.httpPort());
    const auto answer = http.Post("/login", R"({"email":"player@velmora.test","password":"right"})", "application/json");
    ASSERT_TRUE(answer);
    GameClient client(server.gamePort());
    client.login(nlohmann::json::parse(answer->body)["session"]["sessionkey"].get<std::string>(), "Ayla");
    for (int i = 0; i < 3; ++i)
        client.read(); // enter, map, welcome

    EXPECT_EQ(client.read(), wire::Bytes{0x1D}) << "a ping request after the interval";
    client.send({0x1E});
    EXPECT_TRUE(server.waitForEvent("game: Ayla answers pings", std::chrono::seconds(5)));

    // The client's ping is answered at once, between the server's own requests.
    client.send({0x1D});
    wire::Bytes got;
    for (int i = 0; i < 10 && got != wire::Bytes{0x1E}; ++i)
        got = client.read();
    EXPECT_EQ(got, wire::Bytes{0x1E});
    EXPECT_TRUE(server.waitForEvent("game: Ayla measures its ping", std::chrono::seconds(5)));

    server.setSilent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // requests already sent arrive
    while (client.readable(std::chrono::milliseconds(100)))
        client.read();
    client.send({0x1D});
    EXPECT_FALSE(client.readable(std::chrono::milliseconds(400))) << "a silent server sends nothing";
    server.setSilent(false);
    got.clear();
    for (int i = 0; i < 10 && got != wire::Bytes{0x1E}; ++i)
        got = client.read();
    EXPECT_EQ(got, wire::Bytes{0x1E}) << "the ping sent meanwhile is answered";

    client.send({0x14});
    EXPECT_TRUE(server.waitForEvent("game: Ayla logged out (answered 1 of", std::chrono::seconds(5)));
}

// ---- The world ----

// The opcodes of a written message, for messages that start with one.
uint8_t firstOpcode(const Writer& out) { return out.data.empty() ? 0 : out.data[0]; }

TEST(StandInWorld, AStepIntoAWallOrACreatureIsCancelled)
{
    World world("Ayla");
    for (int i = 0; i < 4; ++i) {
        Writer out;
        ASSERT_TRUE(world.walk(3, out)) << i;
        EXPECT_EQ(firstOpcode(out), 0x6D);
    }
    EXPECT_EQ(world.player().position, (Position{96, 100, 7}));
    Writer blocked;
    EXPECT_FALSE(world.walk(3, blocked)) << "the inner wall at x 95";
    EXPECT_EQ(blocked.data, (wire::Bytes{0xB5, 3}));
    EXPECT_EQ(world.player().position, (Position{96, 100, 7}));
    Writer bad;
    EXPECT_FALSE(world.walk(7, bad));
    EXPECT_TRUE(bad.data.empty());

    // Up to the rat at 104,98: east, east, north... and into it.
    World other("Ayla");
    for (const uint8_t direction : {1, 1, 1, 0, 0}) {
        Writer out;
        ASSERT_TRUE(other.walk(direction, out));
    }
    Writer intoRat;
    EXPECT_FALSE(other.walk(1, intoRat));
    EXPECT_EQ(intoRat.data, (wire::Bytes{0xB5, 1}));
}

TEST(StandInWorld, MovesIntoTheInventoryAreCheckedAgainstTheFloor)
{
    using namespace sampledata;
    const Position coins{101, 100, 7};
    const struct
    {
        Position from;
        uint16_t id;
        uint8_t stackPos;
        int slot;
        const char* why;
    } refusals[] = {
        {coins, GoldCoins, 1, 0, "There is no such slot."},
        {coins, GoldCoins, 1, 11, "There is no such slot."},
        {Position{300, 300, 7}, GoldCoins, 1, 6, "There is nothing there."},
        {Position{99, 102, 7}, Sword, 1, 6, "You are too far away."},
        {coins, GoldCoins, 0, 6, "You cannot move that."}, // the ground's place
        {coins, Sword, 1, 6, "You cannot move that."},     // another id than the one there
        {coins, GoldCoins, 2, 6, "You cannot move that."}, // above the stack
    };
    for (const auto& r : refusals) {
        World world("Ayla");
        Writer out;
        std::string why;
        EXPECT_FALSE(world.moveToInventory(r.from, r.id, r.stackPos, r.slot, out, why)) << r.why;
        EXPECT_EQ(why, r.why);
        EXPECT_EQ(firstOpcode(out), 0xB4) << "a status line";
    }

    World world("Ayla");
    Writer out;
    std::string why;
    ASSERT_TRUE(world.moveToInventory(coins, GoldCoins, 1, 6, out, why));
    const wire::Bytes expected{0x6C, 101, 0, 100, 0, 7, 1, 0x78, 6, GoldCoins & 0xFF, GoldCoins >> 8, 25};
    EXPECT_EQ(wire::Bytes(out.data.begin(), out.data.begin() + static_cast<long>(expected.size())), expected);
    ASSERT_TRUE(world.inventory(6));
    EXPECT_EQ(world.inventory(6)->count, 25);
    EXPECT_TRUE(world.tile(coins)->items.empty());
    Writer again;
    EXPECT_FALSE(world.moveToInventory(coins, GoldCoins, 1, 6, again, why));
    EXPECT_EQ(why, "That slot is not empty.");
}

// The way back: an item in a slot goes onto a square next to the player, on top
// of what lies there, and can be taken up again from there.
TEST(StandInWorld, MovesOntoTheFloorAreCheckedAgainstTheSlot)
{
    using namespace sampledata;
    const Position coins{101, 100, 7};
    World world("Ayla");
    Writer take;
    std::string why;
    ASSERT_TRUE(world.moveToInventory(coins, GoldCoins, 1, 6, take, why));

    const struct
    {
        int slot;
        uint16_t id;
        Position to;
        const char* why;
    } refusals[] = {
        {5, GoldCoins, coins, "You do not have that."},   // an empty slot
        {6, Sword, coins, "You do not have that."},       // another id than the slot holds
        {11, GoldCoins, coins, "You do not have that."},  // no such slot
        {6, GoldCoins, Position{92, 100, 7}, "There is no room."}, // a wall
        {6, GoldCoins, Position{300, 300, 7}, "There is no room."},
        {6, GoldCoins, Position{103, 100, 7}, "You are too far away."},
    };
    for (const auto& r : refusals) {
        Writer out;
        why.clear();
        EXPECT_FALSE(world.moveToFloor(r.slot, r.id, r.to, out, why)) << r.why;
        EXPECT_EQ(why, r.why);
        EXPECT_EQ(firstOpcode(out), 0xB4) << "a status line";
    }

    const Position sword{99, 101, 7}; // beside the player, under nothing
    why.clear();
    Writer drop;
    ASSERT_TRUE(world.moveToFloor(6, GoldCoins, sword, drop, why));
    const wire::Bytes expected{0x79, 6, 0x6A, 99, 0, 101, 0, 7, GoldCoins & 0xFF, GoldCoins >> 8, 25};
    EXPECT_EQ(wire::Bytes(drop.data.begin(), drop.data.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_FALSE(world.inventory(6));
    ASSERT_EQ(world.tile(sword)->items.size(), 1u);
    why.clear();
    Writer again;
    EXPECT_TRUE(world.moveToInventory(sword, GoldCoins, 1, 6, again, why)) << why;
}

// A server that runs for hours keeps the latest event lines, not all of them; a wait
// still sees a line logged while older ones are dropped.
TEST_F(StandInServerTest, KeepsTheLatestEventLines)
{
    constexpr int Lines = 30000;
    std::thread writer([&] {
        for (int i = 0; i < Lines; ++i)
            m_server->logEvent("line " + std::to_string(i));
        m_server->logEvent("the end");
    });
    EXPECT_TRUE(m_server->waitForEvent("the end", std::chrono::seconds(30)));
    writer.join();
    const auto lines = m_server->events();
    ASSERT_LT(lines.size(), static_cast<size_t>(Lines));
    EXPECT_EQ(lines.front(), "line " + std::to_string(Lines + 1 - lines.size()));
    EXPECT_EQ(lines[lines.size() - 2], "line " + std::to_string(Lines - 1));
    EXPECT_TRUE(m_server->waitForEvent("line " + std::to_string(Lines - 1), std::chrono::seconds(0)));
}

size_t virtualSize()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Each game session has a thread whose stack stays mapped until it is joined: forty
// sessions that have ended leave no forty stacks behind.
TEST_F(StandInServerTest, JoinsTheThreadsOfEndedSessions)
{
    pthread_attr_t attributes;
    size_t stack = 0;
    ASSERT_EQ(pthread_getattr_default_np(&attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    const auto endedSessions = [&] {
        size_t count = 0;
        for (const auto& line : m_server->events())
            count += line.rfind("game: connection of a client ended", 0) == 0;
        return count;
    };
    const auto waitFor = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };

    GameClient(m_server->gamePort());
    ASSERT_TRUE(waitFor([&] { return endedSessions() == 1; }));
    const size_t before = virtualSize();
    // One after the other, so that the threads' memory arenas are reused too.
    for (size_t i = 2; i <= 41; ++i) {
        GameClient(m_server->gamePort());
        ASSERT_TRUE(waitFor([&] { return endedSessions() == i; }));
    }
    EXPECT_TRUE(waitFor([&] { return virtualSize() < before + 10 * stack; }))
        << (virtualSize() - before) / stack << " stacks more than before";
}

} // namespace
