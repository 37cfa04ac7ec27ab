/*
 * Builds a JSON login request, sends it through httplib on a pool thread and sorts the answer into
 * success or failure. httpLogin starts the task; there requestBody, exchange and parseJsonResponse
 * pass what they find through an Outcome that belongs to this one login, and failureOf turns
 * whatever was not a success into one message and code. Apart from the error text cleared at the
 * start, the object's fields change only in the event queued at the end, which also calls the
 * script. The masking functions serve the logger that exchange installs on its client.
 */
#include "net/loginhttp.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "net/http.h"
#include "script/luacallouts.h"

namespace {

using json = nlohmann::json;

std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where plain char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Looks for parts of the name rather than the whole of it, so "authenticatorToken" is caught by
// "token" and "SessionKey" by "session". The flag picks the word list, as requests and responses
// each have their own.
bool secretKey(const std::string& key, bool request)
{
    const std::string name = lower(key);
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    return request ? (has("password") || has("token") || has("session")) : (has("token") || has("session") || has("cookie"));
}

// Copies the value recursively, so a secret nested in arrays or objects is found too. A secret key
// keeps its name but loses its whole value, whatever the type: {"session":{"id":5}} becomes
// {"session":"***"}. A plain value has no key to judge it by here, so it passes through; its
// parent object has already decided.
json maskValue(const json& value, bool request)
{
    if (value.is_array()) {
        json out = json::array();
        for (const auto& element : value)
            out.push_back(maskValue(element, request));
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = secretKey(it.key(), request) ? json("***") : maskValue(it.value(), request);
        return out;
    }
    return value;
}

// Debug lines are never written by this client's logger; the exchange log is formed
// only if that ever changes.
bool exchangeLogWanted()
{
    return false;
}

// httplib calls this as its logger, on the thread that performs the exchange. Returning first
// avoids parsing and masking both bodies for nothing.
void logExchange(const httplib::Request& request, const httplib::Response& response)
{
    if (!exchangeLogWanted())
        return;
    g_logger.debug("======= HTTP LOG =======");
    g_logger.debug("-- REQUEST --");
    g_logger.debug(request.method);
    g_logger.debug(request.path);
    g_logger.debug(LoginHttp::maskBody(request.body, true));
    for (const auto& [name, value] : request.headers)
        g_logger.debug(fmt::format("{}\t{}", name, LoginHttp::maskHeader(name, value)));
    g_logger.debug("-- RESPONSE --");
    g_logger.debug(response.version);
    g_logger.debug(std::to_string(response.status));
    g_logger.debug(response.reason);
    g_logger.debug(LoginHttp::maskBody(response.body, false));
    g_logger.debug(response.location);
    for (const auto& [name, value] : response.headers)
        g_logger.debug(fmt::format("{}\t{}", name, LoginHttp::maskHeader(name, value)));
    g_logger.debug("=========");
}

// A template because httplib's SSLClient and Client share no base class but offer the same calls
// used here. Problems are written to outcome.errorMessage, while the returned response tells
// whether the server answered.
template<typename Client>
LoginHttp::HttpResponse exchange(Client& client, bool https, const std::string& path, const std::string& body,
                                 LoginHttp::Outcome& outcome)
{
    const char* scheme = https ? "HTTPS" : "HTTP";
    client.set_logger(logExchange);
    const httplib::Headers headers{{"User-Agent", "Mozilla/5.0"}};
    auto result = client.Post(path.c_str(), headers, body, "application/json");

    LoginHttp::HttpResponse response;
    // No usable HTTP answer came back, for instance after a refused connection or a failed TLS
    // handshake. The response keeps its defaults, answered false and status -1, which failureOf
    // relies on.
    if (!result) {
        outcome.errorMessage = fmt::format("Failed to connect to server ({}). Check the address and port.", scheme);
        g_logger.warning("{} error: {}", scheme, httplib::to_string(result.error()));
        return response;
    }
    response.answered = true;
    response.status = result->status;
    response.reason = result->reason;
    response.body = result->body;
    if (result->status == 200) {
        g_logger.debug("{} status: HTTP {}", scheme, result->status);
    } else {
        // A 404 with the reason "Not Found" gives "HTTP 404 - Not Found", and just "HTTP 404"
        // without a reason. The body is kept as well, since failureOf looks for an error code in
        // it.
        outcome.errorMessage = fmt::format("HTTP {}", result->status);
        if (!result->reason.empty())
            outcome.errorMessage += " - " + result->reason;
        g_logger.warning("{} request returned HTTP {} {}", scheme, result->status, result->reason);
    }
    return response;
}

} // namespace

std::string LoginHttp::requestBody(const std::string& email, const std::string& password, const std::string& token, bool https)
{
    json body = json::object();
    body["email"] = email;
    body["password"] = password;
    body["stayloggedin"] = true;
    body["type"] = "login";
    // The token keys are left out entirely when there is no token, instead of being sent empty.
    // Over HTTPS the same token goes out under both names, over plain HTTP only as "token".
    if (!token.empty()) {
        body["token"] = token;
        if (https)
            body["authenticatorToken"] = token;
    }
    return body.dump();
}

LoginHttp::HttpResponse LoginHttp::loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
                                                  const std::string& email, const std::string& password,
                                                  const std::string& token, const std::string& caBundle, Outcome& outcome)
{
    httplib::SSLClient client(host, port);
    // The certificate settings must be in place before exchange is called, because the TLS
    // handshake happens inside its Post call.
    client.enable_server_certificate_verification(true);
    if (!caBundle.empty())
        client.set_ca_cert_path(caBundle.c_str());
    return exchange(client, true, path, requestBody(email, password, token, true), outcome);
}

LoginHttp::HttpResponse LoginHttp::loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
                                                 const std::string& email, const std::string& password,
                                                 const std::string& token, Outcome& outcome)
{
    httplib::Client client(host, port);
    return exchange(client, false, path, requestBody(email, password, token, false), outcome);
}

// Returns true only when the session, characters and worlds were all found; otherwise errorMessage
// says what was wrong. Values of an unexpected type, such as a string as errorCode, throw inside
// the try block and end up as an invalid response.
bool LoginHttp::parseJsonResponse(const std::string& body, Outcome& outcome)
{
    try {
        const json value = json::parse(body);
        // Tested before the required fields, so that an error answer without a session reports its
        // own message and not "Missing session or playdata." An errorCode of 0 counts as no error.
        if (value.is_object() && value.contains("errorCode") && value.at("errorCode").get<int64_t>() != 0) {
            outcome.errorMessage = value.contains("errorMessage") ? value.at("errorMessage").get<std::string>()
                                                                   : "Authenticator token required.";
            g_logger.debug("Error code: {}, message: {}", value.at("errorCode").get<int64_t>(), outcome.errorMessage);
            return false;
        }
        if (!value.is_object() || !value.contains("session") || !value.contains("playdata")) {
            outcome.errorMessage = "Missing session or playdata.";
            return false;
        }
        const json& playdata = value.at("playdata");
        if (!playdata.is_object() || !playdata.contains("characters") || !playdata.contains("worlds")) {
            outcome.errorMessage = "Missing characters or worlds.";
            return false;
        }
        // The parts are handed on as JSON text, not as decoded values: a session that is a plain
        // string would keep its quotes.
        outcome.session = value.at("session").dump();
        outcome.characters = playdata.at("characters").dump();
        outcome.worlds = playdata.at("worlds").dump();
        return true;
    } catch (const json::exception&) {
        g_logger.warning("Failed to parse json response");
        outcome.errorMessage = "Invalid response received from server (expected JSON).";
        return false;
    }
}

// Combines what the transport, the status and the body say. For status 200 with
// {"errorCode":3,"errorMessage":"Wrong password"}, parseJsonResponse has already supplied the
// text, and the body read again here gives the code: {"Wrong password", 3}. With no answer the
// code is -1.
std::pair<std::string, int32_t> LoginHttp::failureOf(const HttpResponse& response, const std::string& errorMessage)
{
    if (!response.answered)
        return {errorMessage.empty() ? "Failed to connect to login server." : errorMessage, -1};

    int32_t code = response.status;
    std::string message = errorMessage;
    try {
        const json value = json::parse(response.body);
        // The body's text is used only when no earlier step left one, whereas its errorCode
        // replaces the HTTP status whenever present. A body that is not a JSON object throws here,
        // so the status stays as the code.
        if (message.empty())
            message = value.value("errorMessage", std::string());
        code = value.value("errorCode", response.status);
    } catch (const json::exception&) {
        // What was found before the failure stays.
    }
    if (message.empty()) {
        if (code == 200)
            message = "Invalid response received from server (expected JSON).";
        else
            message = fmt::format("HTTP {} - {}", code, response.reason.empty() ? "Unknown status" : response.reason);
    }
    return {message, code};
}

std::string LoginHttp::maskBody(const std::string& body, bool request)
{
    if (body.empty())
        return {};
    try {
        return maskValue(json::parse(body), request).dump();
    } catch (const json::exception&) {
        // An unparsed body may hold anything: only its length is shown.
        return fmt::format("[unparsed-body] ({} bytes)", body.size());
    }
}

std::string LoginHttp::maskHeader(const std::string& name, const std::string& value)
{
    static const char* const secret[] = {"authorization", "proxy-authorization", "cookie", "set-cookie", "x-auth-token"};
    // Header names are compared whole after lowering, so "Set-Cookie" matches "set-cookie", unlike
    // the partial matching used for JSON keys.
    const std::string key = lower(name);
    for (const char* s : secret)
        if (key == s)
            return "***";
    return value;
}

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int32_t requestId, bool httpOnly, const std::string& token)
{
    m_errorMessage.clear();
    if (httpOnly)
        g_logger.warning("Login over plain HTTP to {}: the password is not encrypted", host);

    // The task and then its outcome event hold the object until the script has been
    // told; the task hands its hold over, so the object is released on this thread.
    auto self = std::static_pointer_cast<LoginHttp>(shared_from_this());
    // Read here and captured by value, so the task does not reach into g_http from the pool
    // thread.
    const std::string caBundle = g_http.getCaBundle();
    // The lambda is mutable because self is moved out of it into the outcome event; in a const
    // lambda the move would silently copy and leave a reference on the pool thread.
    g_threadPool->detach([self, host, path, port, email, password, requestId, httpOnly, token, caBundle]() mutable {
        auto outcome = std::make_shared<Outcome>();
        const HttpResponse response = httpOnly
                                          ? loginHttpJson(host, path, port, email, password, token, *outcome)
                                          : loginHttpsJson(host, path, port, email, password, token, caBundle, *outcome);

        // The order matters: the body is parsed as a login answer only after a 200, so the error
        // text that exchange wrote for another status is not overwritten.
        if (response.answered && response.status == 200 && parseJsonResponse(response.body, *outcome)) {
            g_dispatcher.addEvent([self = std::move(self), outcome, requestId] {
                self->m_session = outcome->session;
                self->m_worlds = outcome->worlds;
                self->m_characters = outcome->characters;
                self->m_errorMessage = outcome->errorMessage;
                g_lua.callGlobalField("EnterGame", "loginSuccess", requestId, self->m_session, self->m_worlds,
                                      self->m_characters);
            });
            return;
        }
        auto [message, code] = failureOf(response, outcome->errorMessage);
        // Only the error text is stored, so the session, worlds and characters of an earlier
        // successful login stay in the object. The requestId lets the script match the result to
        // its call.
        g_dispatcher.addEvent([self = std::move(self), outcome, requestId, message, code] {
            self->m_errorMessage = outcome->errorMessage;
            g_lua.callGlobalField("EnterGame", "loginFailed", requestId, message, code);
        });
    });
}
