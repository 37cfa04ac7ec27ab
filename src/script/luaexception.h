#pragma once
// A script failure carried into native code: an interpreter error, a syntax error, a
// failed call or an expired callback. The text ("LUA ERROR: ...") is formed once, when
// the exception is made, and as a rule carries a script traceback taken then.
// Made on the script thread only (the constructor uses the interpreter).
#include <string>

#include "core/stdext/exception.h"

class LuaException : public stdext::exception
{
public:
    // traceLevel 0 appends a traceback; -1 leaves the text as given (it already has one).
    // Empties the stack of the current native frame first.
    LuaException(const std::string& error, int traceLevel = -1);
    ~LuaException() noexcept override = default;

    const char* what() const noexcept override { return m_error.c_str(); }

protected:
    // For subclasses that format their own text without touching the stack.
    LuaException() = default;
    void formatMessage(const std::string& error, int traceLevel);

    std::string m_error;
};
