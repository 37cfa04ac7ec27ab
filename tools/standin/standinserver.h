#pragma once
// The stand-in server a user runs to play the sample work directory locally, and
// the end-to-end tests start: a login web service (POST /login, JSON, plain HTTP)
// and a game server speaking the game protocol of client version 860 with
// checksums, an RSA login block and XTEA, both on 127.0.0.1 only.
//
// The login service accepts one account and lists its one character; it hands out
// a random session key that the game server then asks for. The game server sends a
// small walled map with the player, a rat, items and light, answers steps, says
// back what the player says, and moves items from the floor into inventory slots.
// Like a real game server it keeps a quiet session alive: it asks the client for a
// ping every ping interval and answers the client's own pings at once (the sample
// modules turn on the client ping, so the server's ping request is 0x1D and every
// answer 0x1E).
// What happened is kept as a list of the latest event lines (and printed when
// asked).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace standin {

struct Options
{
    uint16_t httpPort = 7171; // 0 picks a free port
    uint16_t gamePort = 7172;
    std::string account = "player@velmora.test";
    std::string password = "velmora";
    std::string character = "Ayla";
    std::string worldName = "Velmora Sample";
    // The address the login answer names for the world (clients connect to the
    // address they signed in at; the tests name another one to show it).
    std::string worldAddress = "127.0.0.1";
    // The login block's key: decimal modulus and private exponent. Empty takes the
    // sample key pair whose public half the sample work directory's config holds.
    std::string rsaModulus;
    std::string rsaPrivateExponent;
    bool printEvents = false;
    // How often the game server asks a client for a ping; 0 never asks.
    std::chrono::milliseconds pingInterval{10000};
    // Hostile play: for this long after entering the game, a session gets the
    // session's messages with random edits (StandInMutator, from `hostileSeed`; 0
    // picks one, and the event log names it), each followed by the good status
    // line "hostile marker N"; then "hostile done after N messages", and the
    // session goes on as usual. Zero plays fair.
    std::chrono::milliseconds hostileTime{0};
    uint64_t hostileSeed = 0;
    std::chrono::milliseconds hostileInterval{10};
};

class StandInServer
{
public:
    // The event lines kept: a server that runs for hours logs without end, a test
    // session a few thousand lines at the most.
    static constexpr size_t MaxEvents = 10000;

    explicit StandInServer(Options options);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Binds both services on 127.0.0.1 and starts serving; throws std::runtime_error
    // when a port cannot be bound.
    void start();
    void stop();

    uint16_t httpPort() const { return m_httpPort; }
    uint16_t gamePort() const { return m_gamePort; }

    // The latest event lines, oldest first (at most MaxEvents).
    std::vector<std::string> events() const;
    // Waits until an event line containing `text` is among the latest ones.
    bool waitForEvent(const std::string& text, std::chrono::milliseconds timeout) const;
    void logEvent(const std::string& line);

    // While silent, the game sessions neither read nor write: the connections stay
    // open but nothing comes back, as from a server that hangs. What the clients
    // send meanwhile is read once it speaks again.
    void setSilent(bool silent) { m_silent = silent; }

private:
    void acceptLoop();
    void joinEndedSessions();
    void serveGame(int fd);
    std::string issueSessionKey();
    bool knowsSessionKey(const std::string& key) const;

    Options m_options;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_httpThread;
    int m_listenFd = -1;
    uint16_t m_httpPort = 0;
    uint16_t m_gamePort = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_silent{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_eventAdded;
    std::deque<std::string> m_events;
    uint64_t m_eventsDropped = 0; // lines logged before the front of m_events
    std::set<std::string> m_sessionKeys;
    struct Session
    {
        std::thread thread;
        std::atomic<bool> ended{false};
    };
    // Joined by the accept loop once they have ended.
    std::list<Session> m_sessions;
};

} // namespace standin
