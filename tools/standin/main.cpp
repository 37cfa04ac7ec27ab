// velmora_standin: a login service and a game server on 127.0.0.1 for playing the
// sample work directory locally. Options:
//   --http-port=N      the login service's port (7171; 0 picks a free one)
//   --game-port=N      the game server's port (7172; 0 picks a free one)
//   --account=EMAIL    the account's e-mail (player@velmora.test)
//   --password=TEXT    the account's password (velmora)
//   --character=NAME   its one character (Ayla)
//   --rsa-key=FILE     the login block's 1024-bit key: the modulus and the private exponent
//                      in decimal, one a line (the sample key whose public half
//                      workdir/modules/client_entergame/server.qxml holds)
//   --ping-interval-ms=N how often the game server asks a client for a ping (10000;
//                      0 never asks)
//   --hostile[=S]      for S seconds (60) after entering the game, send the session's
//                      messages with random edits, each followed by a good status
//                      line "hostile marker N", then "hostile done after N messages"
//   --hostile-seed=N   the edits' seed (a random one when not given; it is printed,
//                      and so is every edited message)
// It prints what happens until it gets SIGINT or SIGTERM.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "standinserver.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

bool parsePort(std::string_view text, uint16_t& port)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Two decimal lines: modulus, private exponent.
bool readKeyFile(const std::string& path, standin::Options& options)
{
    std::ifstream in(path);
    std::string modulus, exponent;
    if (!std::getline(in, modulus) || !std::getline(in, exponent))
        return false;
    const auto decimal = [](const std::string& text) {
        return !text.empty() && text.size() <= 2048 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!decimal(modulus) || !decimal(exponent))
        return false;
    options.rsaModulus = modulus;
    options.rsaPrivateExponent = exponent;
    return true;
}

int usage(const char* program, FILE* out, int code)
{
    std::fprintf(out,
                 "usage: %s [--http-port=N] [--game-port=N] [--account=EMAIL] [--password=TEXT] [--character=NAME]\n"
                 "          [--rsa-key=FILE] [--ping-interval-ms=N] [--hostile[=SECONDS]] [--hostile-seed=N]\n"
                 "A login web service (POST /login, port 7171) and a game server (port 7172) on 127.0.0.1\n"
                 "for the sample work directory; a port of 0 picks a free one. The game server asks a\n"
                 "client for a ping every 10000 ms (--ping-interval-ms, 0 never asks).\n"
                 "--hostile plays a hostile server for 60 s (or SECONDS) after a client entered the game:\n"
                 "its messages with random edits from a seed it prints (--hostile-seed replays one).\n",
                 program);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    standin::Options options;
    options.printEvents = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name) -> std::string_view {
            return arg.substr(name.size());
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h")
            return usage(argv[0], stdout, 0);
        if (arg.starts_with("--http-port="))
            ok = parsePort(value("--http-port="), options.httpPort);
        else if (arg.starts_with("--game-port="))
            ok = parsePort(value("--game-port="), options.gamePort);
        else if (arg.starts_with("--account="))
            options.account = value("--account=");
        else if (arg.starts_with("--password="))
            options.password = value("--password=");
        else if (arg.starts_with("--character="))
            ok = !(options.character = value("--character=")).empty();
        else if (arg.starts_with("--ping-interval-ms=")) {
            const std::string_view text = value("--ping-interval-ms=");
            unsigned millis = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), millis);
            ok = error == std::errc() && end == text.data() + text.size() && !text.empty() && millis <= 3600000;
            options.pingInterval = std::chrono::milliseconds(millis);
        } else if (arg == "--hostile") {
            options.hostileTime = std::chrono::seconds(60);
        } else if (arg.starts_with("--hostile=")) {
            const std::string_view text = value("--hostile=");
            unsigned seconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            ok = error == std::errc() && end == text.data() + text.size() && seconds > 0 && seconds <= 86400;
            options.hostileTime = std::chrono::seconds(seconds);
        } else if (arg.starts_with("--hostile-seed=")) {
            const std::string_view text = value("--hostile-seed=");
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), options.hostileSeed);
            ok = error == std::errc() && end == text.data() + text.size() && options.hostileSeed != 0;
        } else if (arg.starts_with("--rsa-key=")) {
            if (!readKeyFile(std::string(value("--rsa-key=")), options)) {
                std::fprintf(stderr, "velmora_standin: %s holds no key (two decimal lines: modulus, private exponent)\n",
                             argv[i] + 10);
                return 1;
            }
        }
        else
            ok = false;
        if (!ok)
            return usage(argv[0], stderr, 2);
    }

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    standin::StandInServer server(options);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_standin: %s\n", e.what());
        return 1;
    }
    std::printf("account %s, character %s; stop with Ctrl+C\n", options.account.c_str(), options.character.c_str());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    std::printf("stopped\n");
    std::fflush(stdout);
    return 0;
}
