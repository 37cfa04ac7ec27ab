#pragma once
// The framework's exceptions. Loaders throw these internally and catch them at
// their entry; bound functions turn them into script errors.
#include <exception>
#include <string>
#include <fmt/format.h>

namespace stdext {

class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string message) : m_what(std::move(message)) {}
    template<typename... Args>
    exception(fmt::format_string<Args...> format, Args&&... args)
        : m_what(fmt::format(format, std::forward<Args>(args)...)) {}
    ~exception() noexcept override = default;

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

// A failed conversion from text; always "failed to cast value".
class cast_exception : public exception
{
public:
    cast_exception() : exception(std::string("failed to cast value")) {}
    explicit cast_exception(std::string message) : exception(std::move(message)) {}
};

// A failed string operation (hexadecimal input, source paths).
class string_error : public exception
{
public:
    explicit string_error(std::string message) : exception(std::move(message)) {}
};

[[noreturn]] inline void throw_cast_exception() { throw cast_exception(); }

} // namespace stdext
