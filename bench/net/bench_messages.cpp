// Throughput of the receive-side work per message: typed reads of a full message
// (against a plain copy of the same bytes), XTEA decryption, the Adler-32 checksum,
// and framed round trips through the whole transport over loopback.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/connection.h"
#include "net/framing.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "net/protocol.h"
#include "net/server.h"
#include "net/sessioninfo.h"

namespace {

// A message of mixed fields filling the buffer: u8, u16, u32, a short string, u64.
std::string mixedMessage()
{
    // The generator has a fixed seed, so each call builds the same bytes. That lets
    // ReadMixedFields and CopySameBytes be compared directly.
    OutputMessage out;
    std::mt19937 random(1);
    // One record takes 29 bytes, where the 2 is the string's length prefix and the 12 its text.
    // The loop ends as soon as a whole record no longer fits, so the message never ends in a
    // partial one.
    while (out.canWrite(1 + 2 + 4 + 2 + 12 + 8)) {
        out.addU8(static_cast<uint8_t>(random()));
        out.addU16(static_cast<uint16_t>(random()));
        out.addU32(random());
        out.addString("twelve bytes");
        out.addU64(random());
    }
    return out.getBuffer();
}

void ReadMixedFields(benchmark::State& state)
{
    net::setClientVersion(1100);
    auto in = std::make_shared<InputMessage>();
    const std::string bytes = mixedMessage();
    in->setBuffer(bytes);
    // The start position is kept so that every iteration can rewind and read the same buffer again
    // without paying for another setBuffer.
    const uint32_t start = in->getReadPos();
    uint64_t sink = 0;
    for (auto _ : state) {
        in->setReadPos(start);
        // This must be the same sum and field order as in mixedMessage; otherwise the reads would
        // drift off the record boundaries.
        while (in->canRead(1 + 2 + 4 + 2 + 12 + 8)) {
            sink += in->getU8();
            sink += in->getU16();
            sink += in->getU32();
            sink += in->getString().size();
            sink += in->getU64();
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ReadMixedFields);

void CopySameBytes(benchmark::State& state)
{
    const std::string bytes = mixedMessage();
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as observed, so the memcpy can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(CopySameBytes);

void XteaDecrypt(benchmark::State& state)
{
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    const net::XteaKey key{1, 2, 3, 4};
    for (auto _ : state) {
        // Decrypts in place, so each iteration works on the previous one's output. The sizes
        // registered below are all multiples of XTEA's 8-byte block.
        net::xteaDecrypt(data.data(), data.size(), key);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(XteaDecrypt)->Arg(64)->Arg(1024)->Arg(65536);

void Adler32(benchmark::State& state)
{
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(net::adler32(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Adler32)->Arg(1024)->Arg(65536);

// Echoes every message back (server side) or counts the echoes (client side).
class EchoProtocol : public Protocol
{
public:
    bool echo = false;
    // Never reset: it runs on across iterations, which is why FramedRoundTrips works with a moving
    // target and a modulo.
    int received = 0;
    std::function<void()> onMessage;

    using Protocol::onConnect;

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        // Counted before onMessage runs, so the callback sees a total that includes the current
        // message.
        ++received;
        if (echo) {
            auto reply = std::make_shared<OutputMessage>();
            const auto bytes = message->peekBytes(message->getUnreadSize());
            reply->addBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
            send(reply);
        }
        if (onMessage)
            onMessage();
        recv();
    }
};

// 10,000 messages of 64 bytes, each sent when the previous one came back, framed with
// checksum and XTEA in both directions.
void FramedRoundTrips(benchmark::State& state)
{
    net::setClientVersion(1100);
    constexpr int Messages = 10000;
    auto server = Server::create(0);
    auto serverSide = std::make_shared<EchoProtocol>();
    serverSide->echo = true;
    // The accepting side gets its connection here and not through connect(), so it has to ask for
    // its first message itself.
    server->setAcceptCallback([&](const ConnectionPtr& connection, const std::string&, int) {
        serverSide->setConnection(connection);
        serverSide->recv();
    });
    server->acceptNext();

    auto client = std::make_shared<EchoProtocol>();
    // Both sides need the same key and the same settings, as each must decode what the other one
    // frames.
    for (auto* side : {serverSide.get(), client.get()}) {
        side->setXteaKey(1, 2, 3, 4);
        side->enableXteaEncryption();
        side->enableChecksum();
    }
    client->connect("127.0.0.1", server->getPort());
    while (!client->isConnected() || !serverSide->getConnection()) {
        Connection::poll();
        // Checked again after the poll because run_one blocks until a handler runs; if the poll
        // already finished the connection, there might be nothing left to wake it.
        if (!client->isConnected() || !serverSide->getConnection())
            g_ioService.run_one();
    }

    const std::vector<uint8_t> body(64, 0x42);
    const auto sendOne = [&] {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(body.data(), static_cast<uint32_t>(body.size()));
        client->send(message);
    };
    // Each echo triggers the next message, so only one is under way at a time. The iteration's
    // first message comes from sendOne below, echoes 1 to 9,999 send the other 9,999, and echo
    // 10,000 sends nothing because 10,000 % 10,000 is 0.
    client->onMessage = [&] {
        if (client->received % Messages != 0)
            sendOne();
    };

    for (auto _ : state) {
        // With the count running on, the second iteration starts at 10,000 and waits for 20,000.
        const int target = client->received + Messages;
        sendOne();
        while (client->received < target) {
            Connection::poll();
            // After the last echo no message is under way, so a further run_one would wait for
            // traffic that doesn't come.
            if (client->received < target)
                g_ioService.run_one();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Messages);
    client->disconnect();
    serverSide->disconnect();
    server->close();
    Connection::poll();
}
BENCHMARK(FramedRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

