/*
 * Builds one message from both type names and hands it to formatMessage.
 */
#include "script/luabadvaluecastexception.h"

LuaBadValueCastException::LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName)
{
    formatMessage(fmt::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, cppTypeName), 0);
}
