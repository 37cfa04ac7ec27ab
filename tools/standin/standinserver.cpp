/*
 * Runs a login service over HTTP and a game server over TCP on the loopback address. A good POST
 * to /login puts a new session key into m_sessionKeys and returns it with the game server's port;
 * the client then connects there and must show that key. acceptLoop gives each connection a thread
 * in serveGame, which plays it in a World of its own. m_mutex guards what the threads share: the
 * event log, the keys and the list of sessions. stop sets m_stopping, which the loops check
 * between short waits, and then joins the threads.
 */
#include "standinserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "gameserverstandin.h"
#include "samplegamedata.h"
#include "standinmutator.h"
#include "standinworld.h"
#include "testrsakey.h"

namespace standin {

namespace {

using e2ewire::Writer;
using Clock = std::chrono::steady_clock;

constexpr uint8_t LoginOpcode = 0x0A;
constexpr uint8_t LoginErrorOpcode = 0x14;
// The size in bytes of a block under a 1024-bit key: 1024 / 8.
constexpr size_t RsaBlockSize = 128;

// Client message opcodes the stand-in answers.
constexpr uint8_t OpLogout = 0x14;
constexpr uint8_t OpPing = 0x1D;       // the client measures its ping
constexpr uint8_t OpPingAnswer = 0x1E; // the client answers the server's ping
// The four walk opcodes run from here to OpWalkWest without a gap, so opcode minus OpWalkNorth is
// the direction: 0x67 gives 2, south.
constexpr uint8_t OpWalkNorth = 0x65;
constexpr uint8_t OpWalkWest = 0x68;
constexpr uint8_t OpMove = 0x78;
constexpr uint8_t OpFightModes = 0xA0; // sent at game start; the stand-in has no fights
constexpr uint8_t OpTalk = 0x96;
// The only talk mode that is answered; a message in another mode is logged and the rest of it left
// unread.
constexpr uint8_t SayMode = 1;
// An x of this value marks a position as an inventory slot, and its y is then the slot's number.
constexpr uint16_t InventoryX = 0xFFFF;
// Server messages of the ping exchange (client ping turned on).
constexpr uint8_t PingRequestOpcode = 0x1D;
// Mirrors OpPing and OpPingAnswer: 0x1D asks and 0x1E answers, whichever side sends it.
constexpr uint8_t PingAnswerOpcode = 0x1E;

// Indexed by the walk direction, so the order must match the walk opcodes.
const char* const DirectionNames[] = {"north", "east", "south", "west"};

// A little-endian reader over a client message; reads past the end throw.
class Reader
{
public:
    explicit Reader(const wire::Bytes& bytes) : m_bytes(bytes) {}
    uint8_t u8()
    {
        need(1);
        return m_bytes[m_at++];
    }
    uint16_t u16()
    {
        // The low byte is read in a statement of its own: within one expression the order of two
        // u8() calls would not be fixed, and the bytes could swap.
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    std::string str()
    {
        // The length comes from the client, so it is checked against what is left before anything
        // is copied.
        const uint16_t length = u16();
        need(length);
        std::string out(m_bytes.begin() + static_cast<long>(m_at), m_bytes.begin() + static_cast<long>(m_at + length));
        m_at += length;
        return out;
    }
    Position pos()
    {
        Position p;
        // Five bytes in this order; separate statements keep the reads in sequence.
        p.x = u16();
        p.y = u16();
        p.z = u8();
        return p;
    }
    size_t left() const { return m_bytes.size() - m_at; }

private:
    void need(size_t count) const
    {
        // Throwing here ends the session through the catch in serveGame. m_at never passes the
        // end, so left() cannot wrap below zero.
        if (m_at + count > m_bytes.size())
            throw std::runtime_error("client message cut short");
    }
    // A reference, not a copy: the message must outlive the reader, so pass a named variable and
    // not a temporary.
    const wire::Bytes& m_bytes;
    size_t m_at = 0;
};

// Sends all of the bytes unless the server stops first: a client that reads
// nothing holds the session up, never the server's end.
void sendUnlessStopping(int fd, const wire::Bytes& bytes, const std::atomic<bool>& stopping)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Waits at most 100 ms for room in the socket, so that a stop is noticed soon even when
        // the client has stopped reading.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) {
            if (stopping)
                throw std::runtime_error("the server stopped while a client read nothing");
            continue;
        }
        // MSG_DONTWAIT keeps a large message from blocking past the poll; the part that fits is
        // counted in `sent` and the rest goes in the next round. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            throw std::runtime_error("stand-in: send failed");
        sent += static_cast<size_t>(n);
    }
}

// Text from a client, shown in the event log on one line.
std::string printable(const std::string& text)
{
    std::string out;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // replaced as controls. They pass unchanged.
    for (const char c : text)
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    return out;
}

} // namespace

StandInServer::StandInServer(Options options) : m_options(std::move(options))
{
    // An empty modulus alone decides: both halves of the key are then replaced, since a modulus
    // and an exponent from different pairs cannot decrypt anything.
    if (m_options.rsaModulus.empty()) {
        m_options.rsaModulus = nettest::KeyN;
        m_options.rsaPrivateExponent = nettest::KeyD;
    }
}

StandInServer::~StandInServer() { stop(); }

// Returns once both services take connections, and throws when either port cannot be had. It does
// not clear m_stopping, so a server is started once and not again after stop().
void StandInServer::start()
{
    // The game server's socket first: a failure leaves nothing running.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("cannot open a socket");
    // Lets a restarted server bind the port while connections of the previous run still linger in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_options.gamePort);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 8) != 0) {
        ::close(m_listenFd);
        // Tells stop() that there is nothing to close; closing the number twice could hit a
        // descriptor opened in between.
        m_listenFd = -1;
        throw std::runtime_error(fmt::format("cannot listen on 127.0.0.1:{} for the game server", m_options.gamePort));
    }
    // With port 0 the system picks one, so the real port is read back. This must come before the
    // login service runs, because its answer sends clients to m_gamePort.
    socklen_t length = sizeof(address);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_gamePort = ntohs(address.sin_port);

    m_http = std::make_unique<httplib::Server>();
    // Runs on the HTTP server's threads. It only reads m_options and reaches the log and the keys
    // through methods that take m_mutex.
    m_http->Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
        using nlohmann::json;
        std::string email, password;
        try {
            // A missing field becomes an empty string and goes on to the comparison below. A body
            // that is no object, such as [1], or a field that is no string throws and is answered
            // like broken JSON.
            const json body = json::parse(request.body);
            email = body.value("email", std::string());
            password = body.value("password", std::string());
        } catch (const std::exception&) {
            logEvent("login: refused a request that is not JSON");
            response.set_content(R"({"errorCode":1,"errorMessage":"The request was not understood."})",
                                 "application/json");
            return;
        }
        // Refusals travel as an errorCode in the JSON body; no HTTP status is set for them.
        if (email != m_options.account || password != m_options.password) {
            logEvent("login: refused " + printable(email));
            response.set_content(
                json{{"errorCode", 3}, {"errorMessage", "Account e-mail or password is not correct."}}.dump(),
                "application/json");
            return;
        }
        // The key is stored before the answer leaves, so the client can connect to the game server
        // as soon as it has read it.
        const std::string key = issueSessionKey();
        logEvent("login: signed in " + printable(email));
        const json world = {{"id", 0},
                            {"name", m_options.worldName},
                            {"externaladdress", m_options.worldAddress},
                            {"externalport", m_gamePort},
                            {"pvptype", 0}};
        const json character = {{"worldid", 0}, {"name", m_options.character}, {"level", 8}, {"vocation", "Knight"}};
        const json answer = {
            {"session", {{"sessionkey", key}, {"lastlogintime", 0}, {"ispremium", false}, {"status", "active"}}},
            {"playdata", {{"worlds", json::array({world})}, {"characters", json::array({character})}}}};
        response.set_content(answer.dump(), "application/json");
    });
    // bind_to_any_port returns the port it found, bind_to_port only whether it worked; both are
    // brought to a port number or -1.
    const int httpPort = m_options.httpPort == 0 ? m_http->bind_to_any_port("127.0.0.1")
                                                 : (m_http->bind_to_port("127.0.0.1", m_options.httpPort)
                                                        ? m_options.httpPort
                                                        : -1);
    // The game server's socket is already open here and has to be closed before the throw.
    if (httpPort <= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        throw std::runtime_error(fmt::format("cannot listen on 127.0.0.1:{} for the login service", m_options.httpPort));
    }
    m_httpPort = static_cast<uint16_t>(httpPort);
    // listen_after_bind blocks until the service is stopped, so it gets a thread. Binding
    // beforehand lets start() itself report a port in use.
    m_httpThread = std::thread([this] { m_http->listen_after_bind(); });
    // httplib's stop() acts on a running server, so start() does not return before it runs: an
    // early stop() could otherwise pass unheard and leave the join waiting.
    while (!m_http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Clients that connected before this thread started have been waiting in the socket's backlog.
    m_acceptThread = std::thread([this] { acceptLoop(); });
    logEvent(fmt::format("login service on http://127.0.0.1:{}/login", m_httpPort));
    logEvent(fmt::format("game server on 127.0.0.1:{}", m_gamePort));
}

// Shuts down in a fixed order: the login service, the accept loop, the sessions, then the
// listening socket, which the accept loop polls until it ends.
void StandInServer::stop()
{
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (m_stopping.exchange(true))
        return;
    if (m_http) {
        m_http->stop();
        if (m_httpThread.joinable())
            m_httpThread.join();
    }
    // Must end before the sessions are taken below, or it could add one to the list after the swap
    // and nobody would join it.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<Session> sessions;
    {
        std::lock_guard lock(m_mutex);
        // Joined outside the lock, because a session's thread needs m_mutex to log its last lines
        // and would wait forever. Swapping a list keeps its nodes in place, so the threads'
        // references to their Session stay valid.
        sessions.swap(m_sessions);
    }
    for (auto& session : sessions)
        session.thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

std::vector<std::string> StandInServer::events() const
{
    std::lock_guard lock(m_mutex);
    return {m_events.begin(), m_events.end()};
}

// Also finds lines logged before the call, as long as they are still kept. Returns false when the
// time runs out.
bool StandInServer::waitForEvent(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Each line is looked at once: from the first one not yet seen.
    uint64_t next = m_eventsDropped;
    return m_eventAdded.wait_for(lock, timeout, [&] {
        // Lines are numbered from the first ever logged, and line n sits at index n -
        // m_eventsDropped. With 5 dropped and 10 kept, the numbers run from 5 to 14. The max skips
        // lines dropped while this was waiting.
        for (next = std::max(next, m_eventsDropped); next < m_eventsDropped + m_events.size(); ++next)
            if (m_events[next - m_eventsDropped].find(text) != std::string::npos)
                return true;
        return false;
    });
}

void StandInServer::logEvent(const std::string& line)
{
    {
        std::lock_guard lock(m_mutex);
        // The oldest line makes room for the new one. The drop counter must move together with the
        // pop, since waitForEvent works out its indexes from it.
        if (m_events.size() == MaxEvents) {
            m_events.pop_front();
            ++m_eventsDropped;
        }
        m_events.push_back(line);
        // Printed under the lock, so that lines of different sessions come out whole and in the
        // order they are stored.
        if (m_options.printEvents) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    // After the lock is released, so that a woken waiter does not run straight into it.
    m_eventAdded.notify_all();
}

// Makes 32 hex digits from 16 random bytes, each byte padded to two digits: 0x0a gives "0a".
// knowsSessionKey does not use a key up, so a client can enter again with the same one.
std::string StandInServer::issueSessionKey()
{
    unsigned char random[16];
    if (RAND_bytes(random, sizeof(random)) != 1)
        throw std::runtime_error("no random bytes for a session key");
    std::string key;
    for (const unsigned char b : random)
        key += fmt::format("{:02x}", b);
    std::lock_guard lock(m_mutex);
    m_sessionKeys.insert(key);
    return key;
}

bool StandInServer::knowsSessionKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_sessionKeys.count(key) != 0;
}

void StandInServer::acceptLoop()
{
    while (!m_stopping) {
        joinEndedSessions();
        pollfd p{m_listenFd, POLLIN, 0};
        // The timeout brings the loop back to m_stopping and to the ended sessions at least about
        // every 100 ms, even when nobody connects.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Sends small messages at once instead of holding them back to be merged with later ones,
        // which would distort ping times.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Held until the thread is stored in its Session, so no one finds an entry in the list
        // without a thread to join.
        std::lock_guard lock(m_mutex);
        // The thread keeps this reference. List nodes do not move when others come and go, nor
        // when they are spliced or swapped into another list; a vector would break it.
        Session& session = m_sessions.emplace_back();
        session.thread = std::thread([this, fd, &session] {
            serveGame(fd);
            // Set last, after the session's final log line, so joining a session marked as ended
            // takes next to no time.
            session.ended = true;
        });
    }
}

// A session's thread keeps its stack until it is joined: a server that takes logins
// for hours joins each one after it has ended.
void StandInServer::joinEndedSessions()
{
    std::list<Session> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            // Steps on before the splice: afterwards the node belongs to `ended`, and stepping
            // from it would walk the wrong list.
            const auto current = it++;
            if (current->ended)
                ended.splice(ended.end(), m_sessions, current);
        }
    }
    // Outside the lock: a session logs its last line under it before it ends.
    for (auto& session : ended)
        session.thread.join();
}

// Handles one connection from login to close on its own thread. The World is local to it, so
// clients do not see each other and it needs no lock. Errors come as exceptions, and the catch at
// the end logs them and ends this client alone.
void StandInServer::serveGame(int fd)
{
    nettest::Peer peer(fd);
    std::string who = "a client";
    try {
        // The login message: checksummed, its tail one RSA block with the XTEA key,
        // the session key and the character's name.
        const wire::Format plain{false, wire::Word::Checksum, false, {}};
        // Read without decryption: the XTEA key for the rest of the session is inside this
        // message.
        const wire::Bytes login = peer.readPayload(plain);
        // At least 133 bytes: 5 at the front, whose last two hold the version, and the 128 of the
        // block. Without the check a short message would put the block's start before the
        // message's.
        if (login.size() < 5 + RsaBlockSize || login[0] != LoginOpcode)
            throw std::runtime_error("the first message is not a login");
        const uint16_t version = static_cast<uint16_t>(login[3] | login[4] << 8);
        const wire::Bytes block = nettest::rsaDecrypt(wire::Bytes(login.end() - RsaBlockSize, login.end()),
                                                      m_options.rsaModulus, m_options.rsaPrivateExponent);
        Reader r(block);
        // A block made for another key decrypts to noise, whose first byte is rarely 0.
        if (r.u8() != 0)
            throw std::runtime_error("the login block does not decrypt with the server's key");
        wire::Key key{};
        for (auto& word : key)
            word = r.u32();
        // Read only to move past it to the strings behind.
        r.u8(); // game master flag
        const std::string sessionKey = r.str();
        const std::string character = r.str();
        // Used for both directions from here on, the refusal included, since the client already
        // encrypts with this key.
        const wire::Format format{false, wire::Word::Checksum, true, key};

        // The first check that fails gives the text; an empty text means the login is accepted.
        std::string refusal;
        if (version != sampledata::ClientVersion)
            refusal = fmt::format("Only protocol version {} is allowed.", sampledata::ClientVersion);
        else if (!knowsSessionKey(sessionKey))
            refusal = "Your session has expired. Please log in again.";
        else if (character != m_options.character)
            refusal = "This character does not belong to your account.";
        if (!refusal.empty()) {
            logEvent("game: refused a login (" + refusal + ")");
            Writer error;
            error.u8(LoginErrorOpcode).str(refusal);
            peer.send(wire::frame(error.data, format));
            // Gives the client up to half a second to read the refusal and close from its side
            // before this end does.
            peer.waitForClose(std::chrono::milliseconds(500));
            peer.close();
            return;
        }

        who = printable(character);
        World world(character);
        // An empty writer means there is nothing to say, so the branches below may leave theirs
        // untouched and still reach the common send.
        const auto send = [&](const Writer& message) {
            if (!message.data.empty())
                sendUnlessStopping(fd, wire::frame(message.data, format), m_stopping);
        };
        Writer enter;
        world.writeLogin(enter);
        send(enter);
        Writer map;
        world.writeMapDescription(map);
        world.writeInventory(map);
        send(map);
        Writer welcome;
        World::writeStatus(welcome, "Welcome to the Velmora stand-in world.");
        send(welcome);
        // Logged after the first messages were sent, so whoever waits for this line knows they are
        // on their way.
        logEvent(fmt::format("game: {} entered the game at {}", who, world.player().position.text()));

        const auto pingInterval = m_options.pingInterval;
        // At most 100 ms, so that m_stopping and m_silent are noticed in time, and less when pings
        // come faster: an interval of 20 ms polls every 20 ms, one of 10000 ms every 100.
        auto pollInterval = std::min(std::chrono::milliseconds(100),
                                     pingInterval.count() > 0 ? pingInterval : std::chrono::milliseconds(100));
        std::unique_ptr<StandInMutator> mutator;
        const auto hostileEnd = Clock::now() + m_options.hostileTime;
        auto nextHostile = Clock::now();
        unsigned hostileSent = 0;
        // Whether the mutator exists is the switch for the hostile part: the loop tests the
        // pointer, not the time option.
        if (m_options.hostileTime.count() > 0) {
            mutator = std::make_unique<StandInMutator>(m_options.hostileSeed);
            pollInterval = std::min(pollInterval, m_options.hostileInterval);
            logEvent(fmt::format("hostile: seed {} for {} ms", mutator->seed(), m_options.hostileTime.count()));
        }
        auto lastPing = Clock::now();
        unsigned pingsAsked = 0, pingsAnswered = 0, clientPings = 0;
        const auto pingSummary = [&] {
            return fmt::format("answered {} of {} pings, pinged {} times", pingsAnswered, pingsAsked, clientPings);
        };
        while (!m_stopping) {
            // While silent, the session neither reads nor sends, and the client's messages wait in
            // the socket. Moving lastPing along gives a full interval before the next ping once
            // the silence is over.
            if (m_silent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                lastPing = Clock::now();
                continue;
            }
            // Timed from the last request, answered or not, so a client that does not answer is
            // still asked.
            if (pingInterval.count() > 0 && Clock::now() - lastPing >= pingInterval) {
                Writer ping;
                ping.u8(PingRequestOpcode);
                send(ping);
                ++pingsAsked;
                lastPing = Clock::now();
            }
            if (mutator && Clock::now() >= nextHostile) {
                Writer status;
                if (Clock::now() < hostileEnd) {
                    std::string what;
                    Writer edited;
                    edited.data = mutator->next(&what);
                    // The same number goes into the log line and the marker, so the last marker a
                    // client shows tells which edited message it got past.
                    ++hostileSent;
                    // Only when printing: kept in the bounded log, these frequent lines would soon
                    // push out the others.
                    if (m_options.printEvents)
                        logEvent(fmt::format("hostile: message {}: {}", hostileSent, what));
                    send(edited);
                    World::writeStatus(status, fmt::format("hostile marker {}", hostileSent));
                    // Counted from after the send, so a slow client delays the next message and
                    // does not get a burst to catch up.
                    nextHostile = Clock::now() + m_options.hostileInterval;
                } else {
                    World::writeStatus(status, fmt::format("hostile done after {} messages", hostileSent));
                    logEvent(fmt::format("hostile: done after {} messages", hostileSent));
                    // Ends the hostile part, and with it this branch; the session goes on as an
                    // ordinary one.
                    mutator.reset();
                }
                send(status);
            }
            // This wait paces the loop: without input it goes round once per pollInterval to look
            // at the timers above.
            if (!peer.readable(pollInterval))
                continue;
            const wire::Bytes payload = peer.readPayload(format);
            Reader in(payload);
            if (in.left() == 0)
                continue;
            const uint8_t opcode = in.u8();
            Writer out;
            if (opcode == OpLogout) {
                logEvent("game: " + who + " logged out (" + pingSummary() + ")");
                break;
            } else if (opcode == OpPing) {
                out.u8(PingAnswerOpcode);
                // Only the first one is logged; the total appears in the summary at logout.
                if (++clientPings == 1)
                    logEvent("game: " + who + " measures its ping");
            } else if (opcode == OpFightModes) {
            } else if (opcode == OpPingAnswer) {
                if (++pingsAnswered == 1)
                    logEvent("game: " + who + " answers pings");
            } else if (opcode >= OpWalkNorth && opcode <= OpWalkWest) {
                const auto direction = static_cast<uint8_t>(opcode - OpWalkNorth);
                if (world.walk(direction, out))
                    logEvent(fmt::format("game: {} walked {} to {}", who, DirectionNames[direction],
                                         world.player().position.text()));
                else
                    logEvent(fmt::format("game: {} could not walk {}", who, DirectionNames[direction]));
            } else if (opcode == OpTalk) {
                const uint8_t mode = in.u8();
                if (mode != SayMode) {
                    logEvent(fmt::format("game: {} spoke in mode {}, which the stand-in does not carry", who, mode));
                } else {
                    const std::string text = in.str();
                    // The world gets the text as the client sent it; only the log line shows it
                    // with controls replaced.
                    world.writeSay(out, text);
                    logEvent(fmt::format("game: {} says \"{}\"", who, printable(text)));
                }
            } else if (opcode == OpMove) {
                // The fields take 14 bytes after the opcode: 5 for the origin, 2 for the id, 1 for
                // the stack position, 5 for the target and 1 for the count.
                const Position from = in.pos();
                const uint16_t thingId = in.u16();
                const uint8_t stackPos = in.u8();
                const Position to = in.pos();
                // Only logged: the world's moves are not given a count.
                const uint8_t count = in.u8();
                std::string outcome;
                if (from.x == InventoryX && to.x != InventoryX) {
                    if (world.moveToFloor(from.y, thingId, to, out, outcome))
                        logEvent(fmt::format("game: {} moved item {} from inventory slot {} to {}", who, thingId,
                                             from.y, to.text()));
                    else
                        logEvent(fmt::format("game: {} could not move item {} from inventory slot {} to {}: {}", who,
                                             thingId, from.y, to.text(), outcome));
                } else if (from.x == InventoryX || to.x != InventoryX) {
                    // Reached for slot to slot and floor to floor. That leaves the last branch
                    // with floor to slot, where to.y is sure to be a slot.
                    outcome = "Only moves between the floor and an inventory slot are carried.";
                    World::writeStatus(out, outcome);
                    logEvent(fmt::format("game: {} tried a move the stand-in does not carry", who));
                } else if (world.moveToInventory(from, thingId, stackPos, to.y, out, outcome)) {
                    logEvent(fmt::format("game: {} moved item {} (count {}) from {} to inventory slot {}", who, thingId,
                                         count, from.text(), to.y));
                } else {
                    logEvent(fmt::format("game: {} could not move item {} from {} to inventory slot {}: {}", who,
                                         thingId, from.text(), to.y, outcome));
                }
            } else {
                // A message that is not known does not end the session; the rest of its payload is
                // dropped.
                logEvent(fmt::format("game: ignored message 0x{:02X} from {}", opcode, who));
            }
            send(out);
        }
    } catch (const std::exception& e) {
        // `who` is still "a client" when the failure came before the login was accepted.
        logEvent(fmt::format("game: connection of {} ended: {}", who, e.what()));
    }
    // Reached after a logout, a stop or an error; a refused login has closed the connection
    // itself.
    peer.close();
}

} // namespace standin
