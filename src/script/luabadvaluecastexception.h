#pragma once
// A script value that cannot be converted to the native type a bound function or a
// call-out expects. Leaves the interpreter stack as it is (the refused value stays).
#include <string>

#include "script/luaexception.h"

class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName);
    ~LuaBadValueCastException() noexcept override = default;
};
