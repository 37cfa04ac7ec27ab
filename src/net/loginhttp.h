#pragma once
// Signs an account in to a login web service: a JSON POST over HTTPS, or over plain
// HTTP only when the caller asks for it, run as a task of the global thread pool. The
// outcome reaches the script module "EnterGame" ("loginSuccess" or "loginFailed") on
// the logic thread. A failed HTTPS attempt is reported as such; the credentials are
// never sent again over plain HTTP. Certificates are checked against the system trust
// store, or the bundle g_http is set to trust, and must match the host name.
// The exchange log, formed only when debug lines are written, masks passwords,
// tokens, sessions and cookies whole and never carries a body it could not parse.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script/luaobject.h"

class LoginHttp : public LuaObject
{
public:
    struct HttpResponse
    {
        bool answered = false;
        int32_t status = -1;
        std::string reason;
        std::string body;
    };

    // What one login found; written on the pool thread into a record of its own and
    // copied into the object's fields by the outcome event, so two logins of one
    // object never write the same fields at the same time.
    struct Outcome
    {
        std::string characters;
        std::string worlds;
        std::string session;
        std::string errorMessage;
    };

    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                   const std::string& password, int32_t requestId, bool httpOnly, const std::string& token);

    const std::string& getCharacters() const { return m_characters; }
    const std::string& getWorlds() const { return m_worlds; }
    const std::string& getSession() const { return m_session; }
    const std::string& getErrorMessage() const { return m_errorMessage; }

    // The steps of a login, public for the tests. caBundle empty: the system store.
    static HttpResponse loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
                                       const std::string& email, const std::string& password, const std::string& token,
                                       const std::string& caBundle, Outcome& outcome);
    static HttpResponse loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
                                      const std::string& email, const std::string& password, const std::string& token,
                                      Outcome& outcome);
    static bool parseJsonResponse(const std::string& body, Outcome& outcome);
    // The request body: compact JSON, keys in ascending order.
    static std::string requestBody(const std::string& email, const std::string& password, const std::string& token,
                                   bool https);
    // The failure message and code for an outcome that was not a success.
    static std::pair<std::string, int32_t> failureOf(const HttpResponse& response, const std::string& errorMessage);
    // A body as the exchange log shows it.
    static std::string maskBody(const std::string& body, bool request);
    // A header value as the exchange log shows it.
    static std::string maskHeader(const std::string& name, const std::string& value);

private:
    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
    std::string m_errorMessage;
};
