#pragma once
// The name of deferred work given as a string literal. It is kept as a pointer, so
// the literal's static storage is what makes that safe: the constructor runs at
// compile time and takes nothing else.
#include <cstddef>

class EventLiteral
{
public:
    template<size_t N>
    consteval EventLiteral(const char (&name)[N]) : m_name(name) // NOLINT(google-explicit-constructor)
    {
    }
    const char* c_str() const { return m_name; }

private:
    const char* m_name;
};
