#include "script/luaobject.h"

LuaObject::~LuaObject() = default;
