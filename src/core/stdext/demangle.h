#pragma once
// Readable names of native types, for diagnostics.
#include <string>
#include <typeinfo>

namespace stdext {

// The demangled form of a compiler type name (as given by std::type_info::name),
// without a leading "class " or "struct "; the input itself when it cannot be
// demangled.
std::string demangle_name(const char* mangledName);

template<typename T>
std::string demangle_type()
{
    return demangle_name(typeid(T).name());
}

} // namespace stdext
