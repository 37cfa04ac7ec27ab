#pragma once
// The item object that game records hand to scripts (inspections, imbuement sources,
// the imbuement tracker). Held through the script-object base, so a record can carry
// any item object; scripts receive it with its own class.
#include <memory>

#include "script/luaobject.h"

using RecordItemPtr = std::shared_ptr<LuaObject>;
