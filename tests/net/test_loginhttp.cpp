// Login over HTTP against a login stand-in on 127.0.0.1 (HTTP and HTTPS), and the
// pieces of the exchange: request body, answer parsing, failure texts, log masking.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bindings/luabindings.h"
#include "core/threadpool.h"
#include "net/http.h"
#include "net/loginhttp.h"
#include "netfixtures.h"
#include "support/luatest.h"
#include "support/tempdir.h"
#include "testcertificates.h"
#include "webstandin.h"

namespace {

using nettest::pollUntil;
using nettest::WebStandIn;

// The body is compared as text, so key order and spacing count. A token is sent as "token" on
// either transport and doubled as "authenticatorToken" only over HTTPS; an empty token leaves both
// keys out.
TEST(LoginHttpBody, CompactSortedAndTokensByTransport)
{
    struct Case
    {
        std::string token;
        bool https;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"", true, R"({"email":"a@b","password":"pw","stayloggedin":true,"type":"login"})"},
        {"", false, R"({"email":"a@b","password":"pw","stayloggedin":true,"type":"login"})"},
        {"123456", true,
         R"({"authenticatorToken":"123456","email":"a@b","password":"pw","stayloggedin":true,"token":"123456","type":"login"})"},
        {"123456", false, R"({"email":"a@b","password":"pw","stayloggedin":true,"token":"123456","type":"login"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginHttp::requestBody("a@b", "pw", c.token, c.https), c.body) << c.token << " " << c.https;
}

TEST(LoginHttpParse, AnswersAndTheirFailureTexts)
{
    struct Case
    {
        std::string body;
        bool ok;
        std::string error;
    };
    // The rows follow the order of the checks. A non-zero errorCode fails with the server's
    // errorMessage or, for 5, a built-in text; then session and playdata must exist, then
    // characters and worlds inside playdata. An errorCode of the wrong type gets the same text as
    // a body that is not JSON.
    const std::vector<Case> cases = {
        {R"({"errorCode":0,"session":{},"playdata":{"characters":[],"worlds":[]}})", true, ""},
        {R"({"errorCode":5})", false, "Authenticator token required."},
        {R"({"errorCode":3,"errorMessage":"Wrong password"})", false, "Wrong password"},
        {R"({"playdata":{"characters":[],"worlds":[]}})", false, "Missing session or playdata."},
        {R"([1,2])", false, "Missing session or playdata."},
        {R"({"session":1,"playdata":{"characters":[]}})", false, "Missing characters or worlds."},
        {R"({"session":1,"playdata":[]})", false, "Missing characters or worlds."},
        {"<html>", false, "Invalid response received from server (expected JSON)."},
        {R"({"errorCode":"five"})", false, "Invalid response received from server (expected JSON)."},
    };
    for (const auto& c : cases) {
        // A fresh outcome for each case keeps the error text of one row from showing up in the
        // next.
        LoginHttp::Outcome outcome;
        EXPECT_EQ(LoginHttp::parseJsonResponse(c.body, outcome), c.ok) << c.body;
        EXPECT_EQ(outcome.errorMessage, c.error) << c.body;
    }
    LoginHttp::Outcome outcome;
    // The three parts come out as compact JSON text, each under its own name, even though worlds
    // stands before characters here.
    ASSERT_TRUE(LoginHttp::parseJsonResponse(R"({"session":{"k":"v"},"playdata":{"worlds":[{"id":1}],"characters":[]}})", outcome));
    EXPECT_EQ(outcome.session, R"({"k":"v"})");
    EXPECT_EQ(outcome.worlds, R"([{"id":1}])");
    EXPECT_EQ(outcome.characters, "[]");
}

TEST(LoginHttpParse, FailureMessageAndCode)
{
    // Builds a response that did arrive. A default HttpResponse, used in the first two cases,
    // stands for a server that gave no answer.
    auto answered = [](int status, std::string reason, std::string body) {
        LoginHttp::HttpResponse r;
        r.answered = true;
        r.status = status;
        r.reason = std::move(reason);
        r.body = std::move(body);
        return r;
    };
    struct Case
    {
        LoginHttp::HttpResponse response;
        std::string errorMessage;
        std::string message;
        int32_t code;
    };
    // Code and message are chosen separately. The code is the body's errorCode, else the HTTP
    // status, else -1 without an answer: 403 with errorCode 77 gives 77, 503 with an HTML body
    // gives 503. A message passed in wins; otherwise the body's errorMessage, the text for invalid
    // JSON or the status line is used, with "Unknown status" for an empty reason.
    const std::vector<Case> cases = {
        {LoginHttp::HttpResponse{}, "", "Failed to connect to login server.", -1},
        {LoginHttp::HttpResponse{}, "Failed to connect to server (HTTPS). Check the address and port.",
         "Failed to connect to server (HTTPS). Check the address and port.", -1},
        {answered(503, "Service Unavailable", "<html>"), "HTTP 503 - Service Unavailable", "HTTP 503 - Service Unavailable", 503},
        {answered(403, "Forbidden", R"({"errorCode":77})"), "HTTP 403 - Forbidden", "HTTP 403 - Forbidden", 77},
        {answered(200, "OK", R"({"errorCode":5})"), "Authenticator token required.", "Authenticator token required.", 5},
        {answered(200, "OK", R"({"errorCode":9,"errorMessage":"Banned"})"), "", "Banned", 9},
        {answered(200, "OK", "<html>"), "", "Invalid response received from server (expected JSON).", 200},
        {answered(500, "", "[]"), "", "HTTP 500 - Unknown status", 500},
    };
    for (const auto& c : cases) {
        const auto [message, code] = LoginHttp::failureOf(c.response, c.errorMessage);
        EXPECT_EQ(message, c.message) << c.response.body;
        EXPECT_EQ(code, c.code) << c.response.body;
    }
}

TEST(LoginHttpLog, SecretsAreMaskedWholeAndUnparsedBodiesNeverShown)
{
    const auto request = nlohmann::json::parse(LoginHttp::maskBody(
        R"({"email":"a@b","password":"pw","token":"123","list":[{"SessionKey":"s"}],"type":"login"})", true));
    EXPECT_EQ(request["password"], "***");
    EXPECT_EQ(request["token"], "***");
    // Masking reaches into arrays and nested objects and also catches the capitalised SessionKey.
    EXPECT_EQ(request["list"][0]["SessionKey"], "***");
    EXPECT_EQ(request["email"], "a@b");
    EXPECT_EQ(request["type"], "login");

    const auto answer = nlohmann::json::parse(LoginHttp::maskBody(
        R"({"session":{"key":"v"},"accessToken":"abcdefghijklmnopqrst","cookies":"c","playdata":{"worlds":[]}})", false));
    // The whole session object gives way to the mask, so its inner keys vanish as well.
    EXPECT_EQ(answer["session"], "***");
    // A 20-character token leaves no first or last letters behind, only the mask.
    EXPECT_EQ(answer["accessToken"], "***");
    EXPECT_EQ(answer["cookies"], "***");
    EXPECT_EQ(answer["playdata"]["worlds"], nlohmann::json::array());

    const std::string unparsed = LoginHttp::maskBody("password=hunter2&token=abc", true);
    EXPECT_EQ(unparsed.find("hunter2"), std::string::npos);
    // A body that is not JSON has no keys to mask by, so only its length is logged: 26 characters
    // here.
    EXPECT_EQ(unparsed, "[unparsed-body] (26 bytes)");
    EXPECT_EQ(LoginHttp::maskBody("", false), "");

    // The names vary in case and include one that is merely token-like; other headers keep their
    // value, as Content-Type shows below.
    for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "Set-Cookie", "X-Auth-Token"})
        EXPECT_EQ(LoginHttp::maskHeader(name, "secret"), "***") << name;
    EXPECT_EQ(LoginHttp::maskHeader("Content-Type", "application/json"), "application/json");
}

// Logins from a script, with an EnterGame module that records its calls.
class LoginHttpScript : public LuaTest
{
protected:
    // The base class comes first because the bindings and the script below need its Lua state.
    // Each recorded row starts with 'ok' or 'fail' and the request id: a success has five fields,
    // a failure four.
    void SetUp() override
    {
        LuaTest::SetUp();
        g_dispatcher.init();
        luabindings::registerLoginHttpClass();
        run(R"(
            logins = {}
            EnterGame = {
              loginSuccess = function(id, session, worlds, characters)
                table.insert(logins, {'ok', id, session, worlds, characters})
              end,
              loginFailed = function(id, message, code) table.insert(logins, {'fail', id, message, code}) end,
            }
        )");
        certs = nettest::makeTestCertificates(m_dir.path().string());
    }

    void TearDown() override
    {
        // The bundle is set on the global g_http, so it is emptied again for later tests. The pool
        // then finishes its tasks, and the 30 ms let their answers arrive while the Lua state
        // still exists; only after that may the base class take it down.
        g_http.setCaBundle({});
        g_threadPool->waitForTasks();
        pollUntil([] { return false; }, std::chrono::milliseconds(30));
        LuaTest::TearDown();
    }

    // The recorded call for a request id, its fields as texts.
    std::vector<std::string> outcome(int id)
    {
        std::vector<std::string> fields;
        // Runs the lookup again until a row with this id exists. All fields pass through tostring,
        // so code 5 is compared as "5". If the wait runs out, the list stays empty and the
        // caller's check fails.
        pollUntil([&] {
            run("for _, l in ipairs(logins) do if l[2] == " + std::to_string(id) +
                " then local t = {} for i, v in ipairs(l) do t[i] = tostring(v) end return t end end return {}");
            fields = g_lua.popValue<std::vector<std::string>>();
            return !fields.empty();
        });
        return fields;
    }

    // Starts a login without waiting for it; outcome() collects the result by id. The texts are
    // pasted between single quotes in the script, so they must not contain one.
    void login(const WebStandIn& web, const std::string& email, int id, bool httpOnly, const std::string& token = "")
    {
        run("LoginHttp.create():httpLogin('127.0.0.1', '/login', " + std::to_string(web.port()) + ", '" + email +
            "', 'secret-password', " + std::to_string(id) + ", " + (httpOnly ? "true" : "false") + ", '" + token + "')");
        // The script kept no reference: the pending login holds the object.
        run("collectgarbage() collectgarbage()");
    }

    nettest::TestCertificates certs;

private:
    // The test certificates are made in this directory, so it has to last as long as the tests use
    // them.
    testsupport::TempDir m_dir;
};

TEST_F(LoginHttpScript, HttpsLoginReportsSessionWorldsAndCharacters)
{
    WebStandIn web(certs.serverCert, certs.serverKey);
    g_http.setCaBundle(certs.caFile);
    login(web, "ok@test", 1, false, "654321");
    const auto result = outcome(1);
    // Stops here on a failure or a missing result, since the lines below index up to the fifth
    // field.
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[0], "ok");
    EXPECT_EQ(nlohmann::json::parse(result[2])["sessionkey"], "secret-session-key");
    EXPECT_EQ(nlohmann::json::parse(result[3])[0]["name"], "Testworld");
    EXPECT_EQ(nlohmann::json::parse(result[4])[0]["name"], "Ayla");
    const auto sent = nlohmann::json::parse(web.lastLoginBody());
    // The token arrives under both keys because this login goes over HTTPS.
    EXPECT_EQ(sent["authenticatorToken"], "654321");
    EXPECT_EQ(sent["token"], "654321");
    EXPECT_EQ(sent["password"], "secret-password");
}

TEST_F(LoginHttpScript, FailedHttpsIsNeverRetriedOverPlainHttp)
{
    // A server that speaks only plain HTTP: the HTTPS attempt fails and the password
    // does not go out in clear afterwards.
    WebStandIn plain;
    login(plain, "ok@test", 2, false);
    EXPECT_EQ(outcome(2), (std::vector<std::string>{"fail", "2",
                                                    "Failed to connect to server (HTTPS). Check the address and port.",
                                                    "-1"}));
    // The server would have counted a retry over plain HTTP; zero shows that none came.
    EXPECT_EQ(plain.requests(), 0);

    // A certificate the client does not trust fails the same way, before any request.
    WebStandIn untrusted(certs.serverCert, certs.serverKey);
    // This server uses the regular test certificate; it is untrusted only because no bundle has
    // been set so far.
    login(untrusted, "ok@test", 3, false);
    EXPECT_EQ(outcome(3).at(3), "-1");
    EXPECT_EQ(untrusted.requests(), 0);

    // A status other than 200 over HTTPS stays an HTTPS failure too.
    g_http.setCaBundle(certs.caFile);
    // The same server is now trusted, so the login gets through to HTTP and meets the 503.
    login(untrusted, "unavailable@test", 4, false);
    EXPECT_EQ(outcome(4), (std::vector<std::string>{"fail", "4", "HTTP 503 - Service Unavailable", "503"}));
    // The one request is login 4: the refused login 3 never got this far, and the 503 was not
    // tried again.
    EXPECT_EQ(untrusted.requests(), 1);
}

TEST_F(LoginHttpScript, PlainHttpWhenAskedAndItsFailures)
{
    WebStandIn plain;
    struct Case
    {
        std::string email;
        std::vector<std::string> expected;
    };
    // Row i runs under id 10 + i, and the id is part of the expected fields, so a row put in the
    // middle shifts the ids of those after it. Answers with status 200 that lack an errorCode
    // report 200 as their code.
    const std::vector<Case> cases = {
        {"empty@test", {"ok", "10", "{}", "[]", "[]"}},
        {"code5@test", {"fail", "11", "Authenticator token required.", "5"}},
        {"refused@test", {"fail", "12", "Account name or password is not correct.", "3"}},
        {"nosession@test", {"fail", "13", "Missing session or playdata.", "200"}},
        {"noworlds@test", {"fail", "14", "Missing characters or worlds.", "200"}},
        {"notjson@test", {"fail", "15", "Invalid response received from server (expected JSON).", "200"}},
        {"unavailable@test", {"fail", "16", "HTTP 503 - Service Unavailable", "503"}},
        {"forbidden@test", {"fail", "17", "HTTP 403 - Forbidden", "77"}},
    };
    int id = 10;
    // All eight logins start before the first result is awaited, so they may finish in any order;
    // the id ties each result to its row.
    for (const auto& c : cases)
        login(plain, c.email, id++, true, "777");
    id = 10;
    for (const auto& c : cases)
        EXPECT_EQ(outcome(id++), c.expected) << c.email;
    // Over plain HTTP the token goes without its authenticator twin.
    const auto sent = nlohmann::json::parse(plain.lastLoginBody());
    // Whichever login arrived last, its token is the same, so the check does not depend on the
    // order.
    EXPECT_EQ(sent["token"], "777");
    EXPECT_FALSE(sent.contains("authenticatorToken"));

    // Nobody listening.
    const uint16_t closed = [] { WebStandIn gone; return gone.port(); }();
    // The server that owned this port has already been destroyed, so the connection is refused;
    // the text says HTTP where the earlier test got HTTPS.
    run("LoginHttp.create():httpLogin('127.0.0.1', '/login', " + std::to_string(closed) +
        ", 'ok@test', 'pw', 30, true, '')");
    EXPECT_EQ(outcome(30),
              (std::vector<std::string>{"fail", "30", "Failed to connect to server (HTTP). Check the address and port.", "-1"}));
}

TEST_F(LoginHttpScript, TwoLoginsOfOneObjectEachKeepTheirOwnResult)
{
    WebStandIn plain;
    // One object, kept in a Lua global, starts a second login without waiting for the first.
    // Results must therefore belong to the request and not to the object.
    run("shared = LoginHttp.create()");
    run("shared:httpLogin('127.0.0.1', '/login', " + std::to_string(plain.port()) + ", 'ok@test', 'pw', 40, true, '')");
    run("shared:httpLogin('127.0.0.1', '/login', " + std::to_string(plain.port()) + ", 'code5@test', 'pw', 41, true, '')");
    const auto first = outcome(40);
    const auto second = outcome(41);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0], "ok");
    EXPECT_NE(first[2].find("secret-session-key"), std::string::npos);
    // The error of login 41 stays with its own id, while login 40 above kept its session.
    EXPECT_EQ(second, (std::vector<std::string>{"fail", "41", "Authenticator token required.", "5"}));
}

} // namespace
