#pragma once
// g_http running with its script table and event fields that record every event, for
// the tests of HTTP requests, downloads and websockets.
#include <string>
#include <vector>

#include "bindings/luabindings.h"
#include "net/http.h"
#include "netfixtures.h"
#include "support/luatest.h"
#include "support/tempdir.h"
#include "testcertificates.h"

namespace nettest {

class HttpTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_dispatcher.init();
        luabindings::registerHttpTable();
        run(R"(
            events = {}
            for _, name in ipairs({'onGet', 'onPost', 'onDownload', 'onGetProgress', 'onPostProgress',
                                   'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose'}) do
              g_http[name] = function(...)
                local args = {...}
                for i = 1, select('#', ...) do args[i] = tostring(args[i]) end
                table.insert(events, {name = name, args = args})
              end
            end
            function eventsOf(name, id)
              local out = {}
              for _, e in ipairs(events) do
                if e.name == name and (id == nil or e.args[1] == tostring(id)) then
                  table.insert(out, table.concat(e.args, '\31'))
                end
              end
              return out
            end
        )");
        g_http.setCaBundle({});
        g_http.setUserAgent(Http::DefaultUserAgent);
        g_http.clearCustomHeaders();
        g_http.setEnableTimeOutOnReadWrite(false);
        g_http.init();
    }

    void TearDown() override
    {
        g_http.terminate();
        g_http.setCaBundle({});
        // Events still queued call into this interpreter: run them before it goes.
        pollUntil([] { return false; }, std::chrono::milliseconds(50));
        LuaTest::TearDown();
    }

    // Every event of that name (and operation id), each as its arguments.
    std::vector<std::vector<std::string>> eventsOf(const std::string& name, int id = 0)
    {
        run("return eventsOf('" + name + "'" + (id ? ", " + std::to_string(id) : std::string()) + ")");
        auto joined = g_lua.popValue<std::vector<std::string>>();
        std::vector<std::vector<std::string>> out;
        for (const auto& line : joined) {
            std::vector<std::string> args;
            size_t start = 0;
            for (size_t pos; (pos = line.find('\x1f', start)) != std::string::npos; start = pos + 1)
                args.push_back(line.substr(start, pos - start));
            args.push_back(line.substr(start));
            out.push_back(std::move(args));
        }
        return out;
    }

    // Waits for the first event of that name and id; its arguments (empty on time-out).
    std::vector<std::string> waitEvent(const std::string& name, int id, std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::vector<std::vector<std::string>> found;
        pollUntil([&] { return !(found = eventsOf(name, id)).empty(); }, deadline);
        return found.empty() ? std::vector<std::string>{} : found.front();
    }

    const TestCertificates& certificates()
    {
        if (m_certificates.caFile.empty())
            m_certificates = makeTestCertificates(m_dir.path().string());
        return m_certificates;
    }

private:
    testsupport::TempDir m_dir;
    TestCertificates m_certificates;
};

} // namespace nettest
