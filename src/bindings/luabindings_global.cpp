// The thirteen script globals; their logic lives in scriptfunctions.
#include "bindings/luabindings.h"
#include "bindings/scriptfunctions.h"
#include "script/luabinder.h"
#include "script/luainterface.h"

namespace luabindings {

namespace {
// These take the script value's text: a number gives its text form, anything else
// that is not text gives the empty text (never a conversion error).
template<typename R>
LuaCppFunction fromText(R (*function)(std::string_view))
{
    return [function](LuaInterface* lua) -> int {
        lua->setTop(1);
        const std::string text = lua->isString(1) ? lua->toString(1) : std::string();
        lua->pop();
        return luavalue_push(function(text));
    };
}
} // namespace

void registerGlobalFunctions()
{
    g_lua.bindGlobalFunction("torect", fromText(&scriptfn::torect));
    g_lua.bindGlobalFunction("topoint", fromText(&scriptfn::topoint));
    g_lua.bindGlobalFunction("tocolor", fromText(&scriptfn::tocolor));
    g_lua.bindGlobalFunction("tosize", fromText(&scriptfn::tosize));
    g_lua.bindGlobalFunction("recttostring", &scriptfn::recttostring);
    g_lua.bindGlobalFunction("pointtostring", &scriptfn::pointtostring);
    g_lua.bindGlobalFunction("colortostring", &scriptfn::colortostring);
    g_lua.bindGlobalFunction("sizetostring", &scriptfn::sizetostring);
    g_lua.bindGlobalFunction("iptostring", &scriptfn::iptostring);
    g_lua.bindGlobalFunction("stringtoip", fromText(&scriptfn::stringtoip));
    g_lua.bindGlobalFunction("listSubnetAddresses", &scriptfn::listSubnetAddresses);
    g_lua.bindGlobalFunction("ucwords", &scriptfn::ucwords);
    g_lua.bindGlobalFunction("regexMatch", &scriptfn::regexMatch);
}

} // namespace luabindings
