// g_http against HTTP and HTTPS servers on 127.0.0.1: requests, statuses, headers,
// downloads served under "/downloads", progress, cancelling and trust.
#include <gtest/gtest.h>

#include "core/crypt.h"
#include "core/resourcemanager.h"
#include "httptestfixture.h"
#include "webstandin.h"

namespace {

using nettest::HttpTest;
using nettest::pollUntil;
using nettest::WebStandIn;

using Args = std::vector<std::string>;

// Builds a body whose pattern does not simply repeat every 256 bytes: the i / 251 term shifts it,
// so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1. A lost or swapped piece of a large
// download therefore changes the content.
std::string patterned(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

TEST_F(HttpTest, RequestsShareOneSequenceAndReportTheirOutcome)
{
    WebStandIn web;
    struct Case
    {
        std::string path;
        std::string error;
        std::string body;
    };
    // A 404 still hands over the body next to its error text, and the redirect case expects the
    // body of /hello.
    const std::vector<Case> cases = {
        {"/hello", "", "hello world"},
        {"/nocontent", "", ""},
        {"/missing", "http_status::404", "not here"},
        {"/redirect", "", "hello world"},
    };
    std::vector<int> ids;
    for (const auto& c : cases)
        ids.push_back(g_http.get(web.url(c.path), 0));
    // A script may leave the time-out out.
    const int noTimeout = eval<int>("g_http.get('" + web.url("/hello") + "')");
    // Ids are handed out at the call, before any answer: four calls from C++ take n to n + 3, and
    // the script's call takes n + 4.
    EXPECT_EQ(noTimeout, ids.back() + 1);
    EXPECT_EQ(waitEvent("onGet", noTimeout).at(3), "hello world");
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);

    for (size_t i = 0; i < cases.size(); ++i) {
        const Args event = waitEvent("onGet", ids[i]);
        ASSERT_EQ(event.size(), 4u) << cases[i].path;
        // The event carries the address that was asked for, so the redirect case reports /redirect
        // and not its target.
        EXPECT_EQ(event[1], web.url(cases[i].path));
        EXPECT_EQ(event[2], cases[i].error) << cases[i].path;
        EXPECT_EQ(event[3], cases[i].body) << cases[i].path;
    }

    // A server that is not there.
    const uint16_t closedPort = [] { WebStandIn gone; return gone.port(); }();
    // The temporary server is gone once the lambda returns, so its port has no listener. The error
    // text is left open below; it only has to be present and differ from "canceled".
    const int refused = g_http.get("http://127.0.0.1:" + std::to_string(closedPort) + "/", 1);
    const Args failed = waitEvent("onGet", refused);
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_FALSE(failed[2].empty());
    EXPECT_NE(failed[2], "canceled");
}

TEST_F(HttpTest, HeadersAndPostBodies)
{
    WebStandIn web;
    const int plain = g_http.get(web.url("/headers"), 2);
    // The /headers answer has the agent, the content type and X-Test on three lines; the last two
    // are empty while no custom header is set.
    EXPECT_EQ(waitEvent("onGet", plain).at(3), std::string(Http::DefaultUserAgent) + "\n\n");

    // Adding X-Test twice replaces the value: the request below carries only 'b'.
    run(R"(
        g_http.setUserAgent('velmora-test')
        g_http.addCustomHeader('X-Test', 'a')
        g_http.addCustomHeader('X-Test', 'b')
        g_http.addCustomHeader('Content-Type', 'text/custom')
    )");
    const int custom = g_http.get(web.url("/headers"), 2);
    // A custom Content-Type stays on a GET.
    EXPECT_EQ(waitEvent("onGet", custom).at(3), "velmora-test\ntext/custom\nb");

    // ... and is replaced by a POST's own.
    const int json = eval<int>("g_http.post('" + web.url("/echo") + "', '{\"a\":1}', 2, true, false)");
    // The fourth argument picks the content type, JSON for true and form data for false; either
    // one displaces the text/custom set above.
    const int form = eval<int>("g_http.post('" + web.url("/echo") + "', 'a=1&b=2', 2, false, false)");
    const Args jsonEvent = waitEvent("onPost", json);
    ASSERT_EQ(jsonEvent.size(), 4u);
    EXPECT_EQ(jsonEvent[2], "");
    EXPECT_EQ(jsonEvent[3], "application/json\n{\"a\":1}");
    EXPECT_EQ(waitEvent("onPost", form).at(3), "application/x-www-form-urlencoded\na=1&b=2");

    // A custom User-Agent wins over the agent text.
    run("g_http.addCustomHeader('user-agent', 'custom-agent')");
    const int overridden = g_http.get(web.url("/headers"), 2);
    // The first 13 characters are "custom-agent" and its line break; the headers added earlier are
    // still set and would follow. The lower-case name matches User-Agent all the same.
    EXPECT_EQ(waitEvent("onGet", overridden).at(3).substr(0, 13), "custom-agent\n");
}

TEST_F(HttpTest, RefusedOperationsReturnMinusOneAndLog)
{
    EXPECT_EQ(eval<int>("g_http.post('http://x/', '', 1, false, false)"), -1);
    EXPECT_EQ(countLogs("Invalid post request for http://x/, empty data, use get instead", Fw::LogError), 1);

    // From here on the client no longer runs, so each kind of request must return -1 and log one
    // line naming the function and the address.
    g_http.terminate();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"g_http.get('http://a/', 1)", "Http::get called while the client is not running (http://a/)"},
        {"g_http.post('http://b/', 'x', 1, false, false)", "Http::post called while the client is not running (http://b/)"},
        {"g_http.download('http://c/', 'c', 1)", "Http::download called while the client is not running (http://c/)"},
        {"g_http.ws('ws://d/', 1)", "Http::ws called while the client is not running (ws://d/)"},
    };
    for (const auto& [call, line] : refused) {
        EXPECT_EQ(eval<int>(call), -1) << call;
        EXPECT_EQ(countLogs(line, Fw::LogError), 1) << line;
    }
    // Empty data is refused before the running check.
    EXPECT_EQ(eval<int>("g_http.post('http://y/', '', 1, false, false)"), -1);
    EXPECT_EQ(countLogs("Invalid post request for http://y/", Fw::LogError), 1);
    // The condition never holds, so this waits the full 50 ms and gives an unwanted event time to
    // appear. A refused call reports through its return value and the log, not through an event.
    pollUntil([] { return false; }, std::chrono::milliseconds(50));
    run("return #events");
    EXPECT_EQ(g_lua.popValue<int>(), 0);
}

TEST_F(HttpTest, DownloadIsServedUnderDownloadsWithItsChecksum)
{
    WebStandIn web;
    // 3 MiB and 17 bytes, so the length is no round multiple of a buffer size and the last piece
    // is a short one.
    const std::string body = patterned(3 * 1024 * 1024 + 17);
    web.setBigBody(body);

    const int id = g_http.download(web.url("/big"), "/maps/a.bin", 5);
    const Args done = waitEvent("onDownload", id);
    ASSERT_EQ(done.size(), 5u);
    EXPECT_EQ(done[2], "");
    // The event repeats the path as given, with its leading slash, while findDownload below finds
    // the same entry without it.
    EXPECT_EQ(done[3], "/maps/a.bin");
    EXPECT_EQ(done[4], g_crypt.crc32(body, false));
    EXPECT_EQ(g_resources.readFileContents("/downloads/maps/a.bin"), body);

    EXPECT_EQ(g_http.findDownload("maps/a.bin")->progress, 100);

    // A failed download leaves the older file in place.
    const int failed = g_http.download(web.url("/missing"), "maps/a.bin", 5);
    // This download names the same file as the first; the body that came with the 404 must not
    // overwrite it.
    EXPECT_EQ(waitEvent("onDownload", failed).at(2), "http_status::404");
    EXPECT_EQ(g_resources.readFileContents("/downloads/maps/a.bin"), body);
}

TEST_F(HttpTest, ProgressIsThinnedAndRises)
{
    WebStandIn web;
    const int id = g_http.download(web.url("/trickle"), "trickle.bin", 5);
    EXPECT_EQ(waitEvent("onDownload", id).at(2), "");
    // About half a second of transfer: a handful of events, at most one per 100 ms;
    // one that arrives after the completion is dropped.
    const auto progress = eventsOf("onDownloadProgress", id);
    // The bounds are loose because the number of events depends on timing.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_LE(progress.size(), 8u);
    int last = -1;
    for (const auto& p : progress) {
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[1], web.url("/trickle"));
        // Equal percentages in a row are allowed, only a drop fails. Starting from -1 lets a first
        // event of 0 pass, and the check after the loop demands that some progress above 0 was
        // reported.
        EXPECT_GE(std::stoi(p[2]), last);
        last = std::stoi(p[2]);
    }
    EXPECT_GT(last, 0);
    EXPECT_GT(std::stoi(progress.back()[3]), 0); // bytes per second
    EXPECT_EQ(g_http.findDownload("trickle.bin")->progress, 100);
}

TEST_F(HttpTest, CancelEndsATransferAsCanceled)
{
    WebStandIn web;
    const int slow = g_http.get(web.url("/slow"), 5);
    const int queued = g_http.get(web.url("/hello"), 5);
    // Waiting until the server has counted a request makes sure that the cancel meets a transfer
    // under way, not one still in the queue.
    ASSERT_TRUE(pollUntil([&] { return web.requests() >= 1; }));
    EXPECT_TRUE(eval<bool>("g_http.cancel(" + std::to_string(slow) + ")"));
    EXPECT_EQ(waitEvent("onGet", slow).at(2), "canceled");
    // The queue goes on with the next transfer.
    EXPECT_EQ(waitEvent("onGet", queued).at(2), "");
    // Unknown and finished ids: true, nothing follows.
    EXPECT_TRUE(eval<bool>("g_http.cancel(987654)"));
    EXPECT_TRUE(eval<bool>("g_http.cancel(" + std::to_string(queued) + ")"));
    // Another fixed wait: cancelling the finished id must not add a second onGet to the one
    // already received.
    pollUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(eventsOf("onGet", queued).size(), 1u);
}

TEST_F(HttpTest, TerminateCancelsWhatIsRunning)
{
    WebStandIn web;
    const int slow = g_http.get(web.url("/slow"), 5);
    ASSERT_TRUE(pollUntil([&] { return web.requests() >= 1; }));
    // The bound makes sure that terminate() breaks the transfer off and does not sit out the slow
    // answer.
    const auto start = std::chrono::steady_clock::now();
    g_http.terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The cancelled request still gets its event after terminate() has returned, so a script
    // waiting for it is not left hanging.
    EXPECT_EQ(waitEvent("onGet", slow).at(2), "canceled");
}

TEST_F(HttpTest, HttpsTrustsTheSystemStoreOrOnlyTheConfiguredBundle)
{
    const auto& certs = certificates();
    WebStandIn trusted(certs.serverCert, certs.serverKey);
    WebStandIn misnamed(certs.wrongNameCert, certs.wrongNameKey);
    WebStandIn untrusted(certs.untrustedCert, certs.untrustedKey);

    // The test authority is not in the system store.
    const int bySystem = g_http.get(trusted.url("/hello"), 2);
    const Args refused = waitEvent("onGet", bySystem);
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_FALSE(refused[2].empty());
    // No request was counted, so the connection failed at the certificate, before any HTTP data
    // went out.
    EXPECT_EQ(trusted.requests(), 0);

    // With the bundle set, the authority is known. The same server must then be accepted both by
    // address and as localhost, while a wrong name or another authority still fails.
    g_http.setCaBundle(certs.caFile);
    const int ok = g_http.get(trusted.url("/hello"), 2);
    const int byName = g_http.get(trusted.url("/hello", "localhost"), 2);
    const int wrongName = g_http.get(misnamed.url("/hello"), 2);
    const int wrongAuthority = g_http.get(untrusted.url("/hello"), 2);
    EXPECT_EQ(waitEvent("onGet", ok).at(3), "hello world");
    EXPECT_EQ(waitEvent("onGet", byName).at(3), "hello world");
    EXPECT_FALSE(waitEvent("onGet", wrongName).at(2).empty());
    EXPECT_FALSE(waitEvent("onGet", wrongAuthority).at(2).empty());
    // As above, both refusals must come before the request is sent.
    EXPECT_EQ(misnamed.requests(), 0);
    EXPECT_EQ(untrusted.requests(), 0);
}

} // namespace
