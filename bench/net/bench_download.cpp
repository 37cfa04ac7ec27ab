// A 50 MB download over HTTPS from a loopback server: by g_http (queued on its worker,
// completed through the logic thread's dispatcher, kept under "/downloads") against a
// plain cpp-httplib client in the same run (goal: at most 1.2 times the plain time).
// The peak resident size after the g_http run is reported as well.
#include <sys/resource.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "core/eventdispatcher.h"
#include "net/http.h"
#include "script/luainterface.h"
#include "testcertificates.h"
#include "webstandin.h"

#include "../dispatchprobe.h"

namespace {

constexpr size_t BodySize = 50u * 1024 * 1024;

struct Fixture
{
    Fixture()
    {
        directory = std::filesystem::temp_directory_path() / ("velmora-bench-http-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        certs = nettest::makeTestCertificates(directory.string());
        web = std::make_unique<nettest::WebStandIn>(certs.serverCert, certs.serverKey);
        std::string body(BodySize, '\0');
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 31);
        web->setBigBody(std::move(body));
    }
    ~Fixture()
    {
        web.reset();
        std::filesystem::remove_all(directory);
    }

    std::filesystem::path directory;
    nettest::TestCertificates certs;
    std::unique_ptr<nettest::WebStandIn> web;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

long peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void GHttpDownload50MB(benchmark::State& state)
{
    auto& f = fixture();
    g_lua.init();
    g_dispatcher.init();
    g_http.setCaBundle(f.certs.caFile);
    g_http.init();
    // A stopped dispatcher would never deliver the download.
    if (!benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher")) {
        g_http.terminate();
        g_lua.terminate();
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const std::string path = "bench/" + std::to_string(round++) + ".bin";
        g_http.download(f.web->url("/big"), path, 10);
        while (!g_http.findDownload(path))
            g_dispatcher.poll();
        if (g_http.findDownload(path)->response.size() != BodySize)
            state.SkipWithError("short download");
        // One file at a time: the previous one goes.
        g_http.storeDownload(path, nullptr);
    }
    state.counters["peak_rss_mb"] = static_cast<double>(peakResidentMb());
    g_http.terminate();
    g_lua.terminate();
}
BENCHMARK(GHttpDownload50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void PlainHttplibDownload50MB(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        httplib::Client client("https://127.0.0.1:" + std::to_string(f.web->port()));
        client.set_ca_cert_path(f.certs.caFile.c_str());
        client.enable_server_certificate_verification(true);
        auto result = client.Get("/big");
        if (!result || result->body.size() != BodySize)
            state.SkipWithError("short download");
    }
}
BENCHMARK(PlainHttplibDownload50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
