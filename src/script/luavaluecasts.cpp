/*
 * Converts native values to script values and back on the stack of the shared interpreter. A push
 * leaves one value and returns 1; a cast reads the value at an index, leaves the stack as it was
 * and returns whether the value was acceptable. Colors and geometry accept a table of named
 * fields, a text or number parsed by the text conversions, or nil for a default. Settings nodes
 * are handled recursively, with stack and depth checks because nesting depends on the data.
 */
#include "script/luavaluecasts.h"

#include <algorithm>
#include <climits>

#include "core/stdext/cast.h"

namespace {

// A table field by the integer reading, as a 32-bit value (missing or not numeric: 0).
int32_t integerField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    const auto value = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

void setIntegerField(lua_State* L, const char* key, int64_t value)
{
    // Goes through lua_Number, which as a double holds any 32-bit value exactly.
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, -2, key);
}

// Reads a string or number value as text and parses it with the text conversions.
template<typename T>
bool castText(lua_State* L, int index, T& value)
{
    std::string text;
    // The result can be ignored because the string cast always succeeds; whether the text is
    // acceptable is decided by the parse below.
    luavalue_cast(index, text);
    return stdext::try_cast(text, value);
}

bool isTextual(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

} // namespace

int luavalue_push(bool b)
{
    lua_pushboolean(g_lua.getLuaState(), b ? 1 : 0);
    return 1;
}

bool luavalue_cast(int index, bool& b)
{
    // Follows script truth: nil and false give false, anything else gives true, including 0 and
    // the empty string. An index past the top also reads as false.
    b = lua_toboolean(g_lua.getLuaState(), index) != 0;
    return true;
}

int luavalue_push(float value)
{
    // Widening keeps the float's own rounding, so 0.1f reaches a script as about 0.100000001.
    lua_pushnumber(g_lua.getLuaState(), static_cast<lua_Number>(value));
    return 1;
}

int luavalue_push(double value)
{
    lua_pushnumber(g_lua.getLuaState(), value);
    return 1;
}

bool luavalue_cast(int index, float& value)
{
    double wide = 0;
    if (!luavalue_cast(index, wide))
        return false;
    // Written only after the wide cast succeeded, so a refused value leaves the caller's variable
    // as it was.
    value = static_cast<float>(wide);
    return true;
}

bool luavalue_cast(int index, double& value)
{
    lua_State* L = g_lua.getLuaState();
    const lua_Number n = lua_tonumber(L, index);
    // lua_tonumber returns 0 both for a real zero and for something that is not a number, so a
    // zero needs the second test. The string "0" passes, "abc" and tables are refused, and nil is
    // accepted as 0.
    if (n != 0 || lua_isnumber(L, index) || lua_isnil(L, index)) {
        value = n;
        return true;
    }
    return false;
}

int luavalue_push(const char* text)
{
    // Reads up to the first zero byte; a null pointer is pushed as nil. The overloads that pass a
    // length keep embedded zeros.
    lua_pushstring(g_lua.getLuaState(), text);
    return 1;
}

int luavalue_push(std::string_view text)
{
    lua_pushlstring(g_lua.getLuaState(), text.data(), text.size());
    return 1;
}

int luavalue_push(const std::string& text)
{
    lua_pushlstring(g_lua.getLuaState(), text.data(), text.size());
    return 1;
}

bool luavalue_cast(int index, std::string& text)
{
    lua_State* L = g_lua.getLuaState();
    size_t len = 0;
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        const char* s = lua_tolstring(L, index, &len);
        text.assign(s, len);
        break;
    }
    case LUA_TNUMBER: {
        // Convert a copy: converting in place would change the caller's value (or key).
        lua_pushvalue(L, index);
        const char* s = lua_tolstring(L, -1, &len);
        text.assign(s, len);
        lua_pop(L, 1);
        break;
    }
    default:
        // Nil, tables and other types become an empty text and still count as success, so a caller
        // that must tell them apart has to check the type itself.
        text.clear();
        break;
    }
    return true;
}

int luavalue_push(const Color& color)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 4);
    setIntegerField(L, "r", color.r());
    setIntegerField(L, "g", color.g());
    setIntegerField(L, "b", color.b());
    setIntegerField(L, "a", color.a());
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_istable(L, index)) {
        index = luabinder::absolute_index(L, index);
        // Each channel keeps only its low 8 bits: 300 becomes 44 and -1 becomes 255. A missing
        // field reads as 0, so a table without "a" gives alpha 0.
        color.setRed(static_cast<int>(static_cast<uint8_t>(integerField(L, index, "r"))));
        color.setGreen(static_cast<int>(static_cast<uint8_t>(integerField(L, index, "g"))));
        color.setBlue(static_cast<int>(static_cast<uint8_t>(integerField(L, index, "b"))));
        color.setAlpha(static_cast<int>(static_cast<uint8_t>(integerField(L, index, "a"))));
        return true;
    }
    if (isTextual(L, index))
        return castText(L, index, color);
    if (lua_isnil(L, index)) {
        // Nil means white here, whereas the point and size casts turn it into zeros.
        color = Color::white;
        return true;
    }
    return false;
}

int luavalue_push(const TPoint<int>& point)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "x", point.x);
    setIntegerField(L, "y", point.y);
    return 1;
}

bool luavalue_cast(int index, TPoint<int>& point)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_istable(L, index)) {
        index = luabinder::absolute_index(L, index);
        point.x = integerField(L, index, "x");
        point.y = integerField(L, index, "y");
        return true;
    }
    if (isTextual(L, index))
        return castText(L, index, point);
    if (lua_isnil(L, index)) {
        point = TPoint<int>(0, 0);
        return true;
    }
    return false;
}

int luavalue_push(const TSize<int>& size)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "width", size.width());
    setIntegerField(L, "height", size.height());
    return 1;
}

bool luavalue_cast(int index, TSize<int>& size)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_istable(L, index)) {
        index = luabinder::absolute_index(L, index);
        const int32_t width = integerField(L, index, "width");
        const int32_t height = integerField(L, index, "height");
        size.resize(width, height);
        return true;
    }
    if (isTextual(L, index))
        return castText(L, index, size);
    if (lua_isnil(L, index)) {
        size.resize(0, 0);
        return true;
    }
    return false;
}

int luavalue_push(const TRect<int>& rect)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 4);
    setIntegerField(L, "x", rect.x());
    setIntegerField(L, "y", rect.y());
    // width = x2 - x1 + 1 in wrapping 32-bit arithmetic, as the corners were formed.
    const auto extent = [](int a, int b) {
        // The unsigned detour avoids signed overflow. Corners 10 and 14 give 14 - 10 + 1 = 5; a
        // right corner one below the left gives 0.
        return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u);
    };
    setIntegerField(L, "width", extent(rect.left(), rect.right()));
    setIntegerField(L, "height", extent(rect.top(), rect.bottom()));
    return 1;
}

bool luavalue_cast(int index, TRect<int>& rect)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_istable(L, index)) {
        index = luabinder::absolute_index(L, index);
        const int32_t x = integerField(L, index, "x");
        const int32_t y = integerField(L, index, "y");
        const int32_t width = integerField(L, index, "width");
        const int32_t height = integerField(L, index, "height");
        // Corners wrap like 32-bit values instead of overflowing.
        rect = TRect<int>::fromCorners(x, y, static_cast<int32_t>(static_cast<int64_t>(x) + width - 1),
                                       static_cast<int32_t>(static_cast<int64_t>(y) + height - 1));
        return true;
    }
    if (isTextual(L, index))
        return castText(L, index, rect);
    if (lua_isnil(L, index)) {
        rect = TRect<int>();
        return true;
    }
    return false;
}

namespace {

// The leading integer of a text made of digits and one leading minus sign, read like
// a 32-bit conversion that stops at the first character that cannot continue it.
// Values beyond the 32-bit range saturate.
int32_t leadingInteger(std::string_view text)
{
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++pos;
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // The bound is one above the largest positive value so that -2147483648 survives the
        // negation; a positive 2147483648 is brought down to 2147483647 by the clamp. Stopping
        // here also keeps the 64-bit accumulator from overflowing on long digit strings.
        if (value > 2147483648LL) {
            value = 2147483648LL;
            break;
        }
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Accepts digits with at most a leading minus: "-12" passes, "3-4" and "1.5" do not. An empty text
// and a lone "-" pass as well, and leadingInteger reads them as 0.
bool isIntegerText(std::string_view text)
{
    if (text.find_first_not_of("-0123456789") != std::string_view::npos)
        return false;
    const size_t minus = text.find('-');
    return minus == std::string_view::npos || minus == 0;
}

// Guesses the script type from the text, and the order of the tests decides the result. Integers
// come before doubles, so "3000000000" is pushed as 2147483647 and "007" as 7, while "1.5" reaches
// the double parse. Text that fits nothing stays a string.
void pushQxmlValue(lua_State* L, const std::string& text)
{
    double number = 0;
    if (text == "true")
        lua_pushboolean(L, 1);
    else if (text == "false")
        lua_pushboolean(L, 0);
    else if (isIntegerText(text))
        lua_pushnumber(L, leadingInteger(text));
    else if (stdext::try_cast(text, number))
        lua_pushnumber(L, number);
    else
        lua_pushlstring(L, text.data(), text.size());
}

// Leaves exactly one value on the stack, which the recursion relies on when it stores a child. A
// node's own value takes precedence, and its children are then not looked at.
void pushQxmlNode(lua_State* L, const QXMLNode& node)
{
    if (node.hasValue()) {
        pushQxmlValue(L, node.value());
        return;
    }
    const QXMLNodeList children = node.children();
    // Each level keeps a table and a child on the stack.
    if (children.empty() || !lua_checkstack(L, 4)) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    int nextIndex = 1;
    bool stored = false;
    for (const QXMLNodePtr& child : children) {
        pushQxmlNode(L, *child);
        // A child without content is dropped and uses up no list position, so the numbered entries
        // stay contiguous from 1.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        // Unique children are stored under their tag and the others are numbered. Two unique
        // children with the same tag share one key, so the later one stays. Both calls pop the
        // child.
        if (child->isUnique())
            lua_setfield(L, -2, child->tag().c_str());
        else
            lua_rawseti(L, -2, nextIndex++);
        stored = true;
    }
    // When no child left anything, the node itself becomes nil, so emptiness travels upwards
    // instead of leaving empty tables.
    if (!stored) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Deep enough for any settings tree; deeper tables are refused.
constexpr size_t MaxQxmlDepth = 200;

// Fills node from the table at index. `path` holds the tables being cast on the way
// down: meeting one of them again means the table contains itself, which is refused.
bool castQxmlTable(lua_State* L, int index, QXMLNode& node, std::vector<const void*>& path)
{
    // A relative index would point elsewhere once the loop has pushed its key and value.
    index = luabinder::absolute_index(L, index);
    const void* self = lua_topointer(L, index);
    // Only the tables on the current way down are compared, so one table used by two siblings is
    // accepted. The size test admits 200 nested tables and refuses the next one.
    if (std::find(path.begin(), path.end(), self) != path.end() || path.size() >= MaxQxmlDepth ||
        !lua_checkstack(L, 4))
        return false;
    path.push_back(self);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        std::string name;
        const int keyType = lua_type(L, -2);
        // Other key types leave the name empty. A numeric key counts as a name: key 1 gives the
        // tag "1".
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            lua_pushvalue(L, -2);
            luavalue_cast(-1, name);
            lua_pop(L, 1);
        }
        if (lua_istable(L, -1)) {
            const QXMLNodePtr child = QXMLNode::create();
            child->setUnique(true);
            if (!castQxmlTable(L, -1, *child, path)) {
                // Drops both the value and the key, so the stack is balanced when the refusal
                // passes up through the callers. The path is not unwound because the whole cast
                // ends here.
                lua_pop(L, 2);
                return false;
            }
            if (name.empty())
                child->setUnique(false);
            else
                child->setTag(name);
            node.addChild(child);
        } else {
            // Value types other than boolean, string and number, such as functions, leave this
            // text empty.
            std::string text;
            const int valueType = lua_type(L, -1);
            if (valueType == LUA_TBOOLEAN)
                text = lua_toboolean(L, -1) ? "true" : "false";
            else if (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)
                luavalue_cast(-1, text);
            if (name.empty()) {
                // A plain value without a usable name becomes the value of the node itself; a
                // later one replaces it.
                node.setValue(std::move(text));
            } else {
                const QXMLNodePtr child = QXMLNode::create();
                child->setTag(name);
                child->setUnique(true);
                child->setValue(std::move(text));
                node.addChild(child);
            }
        }
        // Removes the value only; lua_next needs the key on top to find the next pair.
        lua_pop(L, 1);
    }
    // Leaving the table takes it off the path, which lets a sibling refer to it again.
    path.pop_back();
    return true;
}

} // namespace

int luavalue_push(const QXMLNodePtr& node)
{
    lua_State* L = g_lua.getLuaState();
    if (!node)
        lua_pushnil(L);
    else
        pushQxmlNode(L, *node);
    return 1;
}

bool luavalue_cast(int index, QXMLNodePtr& node)
{
    lua_State* L = g_lua.getLuaState();
    // The caller's pointer is replaced before the type is checked. After a refusal it therefore
    // holds a new node, which may be partly filled if the failure came from a nested table.
    node = QXMLNode::create();
    node->setUnique(true);
    if (!lua_istable(L, index))
        return false;
    std::vector<const void*> path;
    return castQxmlTable(L, index, *node, path);
}

int luavalue_push(const LuaCppFunction& function)
{
    g_lua.pushBoundFunction(function);
    return 1;
}

namespace luabinder {
void throw_expired_callback()
{
    throw LuaException("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
}

// Logs and returns normally, so a failure reported here does not travel on as an exception.
void log_callback_failure(const char* what)
{
    g_logger.error("Lua function callback failed: {}", what);
}
} // namespace luabinder
