/*
 * Converts positions, outfits and lights between their C++ types and Lua tables on the state held
 * by g_lua. A push leaves one value on the stack and returns 1; a cast reads the value at an
 * index, leaves the stack as it was, and returns false if no table is there. The outfit push and
 * cast test the same feature numbers, so under unchanged features what one writes the other reads
 * back. Numbers pass through the two helpers, and a missing key reads as 0.
 */
#include "script/luavaluecasts_game.h"

#include "game/session/game.h"

namespace {

// Game features that add keys to the outfit form.
constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureAddons = 44;
constexpr size_t FeatureWingsAurasEffectsShaders = 118;
constexpr size_t FeatureFamiliars = 123;

// A table field by the integer reading (missing or not numeric: 0).
int64_t integerField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    // A string that Lua can convert counts as numeric, so "12" reads as 12. The value must be read
    // before the pop takes it off the stack.
    const int64_t value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

void setIntegerField(lua_State* L, const char* key, int64_t value)
{
    // A lua_Number is a double by default, which holds whole numbers exactly up to 2^53. The push
    // moves the table down to -2, and lua_setfield then pops the value.
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, -2, key);
}

} // namespace

int luavalue_push(const Position& position)
{
    lua_State* L = g_lua.getLuaState();
    if (position == Position()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 3);
    setIntegerField(L, "x", position.x);
    setIntegerField(L, "y", position.y);
    setIntegerField(L, "z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    lua_State* L = g_lua.getLuaState();
    // The reset comes before the type check, so a failed cast leaves the invalid position. A
    // pushed nil therefore casts back to the same position, although the result is false.
    position = Position();
    if (!lua_istable(L, index))
        return false;
    index = luabinder::absolute_index(L, index);
    position.x = static_cast<int32_t>(integerField(L, index, "x"));
    position.y = static_cast<int32_t>(integerField(L, index, "y"));
    // The narrowing keeps the low 8 bits: 256 becomes 0 and -1 becomes 255.
    position.z = static_cast<uint8_t>(integerField(L, index, "z"));
    return true;
}

int luavalue_push(const Outfit& outfit)
{
    lua_State* L = g_lua.getLuaState();
    lua_newtable(L);
    setIntegerField(L, "type", outfit.getId());
    setIntegerField(L, "auxType", outfit.getAuxId());
    // With the feature off the key is absent, so a script reads nil here, not 0.
    if (g_game.getFeature(FeatureAddons))
        setIntegerField(L, "addons", outfit.getAddons());
    setIntegerField(L, "head", outfit.getHead());
    setIntegerField(L, "body", outfit.getBody());
    setIntegerField(L, "legs", outfit.getLegs());
    setIntegerField(L, "feet", outfit.getFeet());
    if (g_game.getFeature(FeatureMounts))
        setIntegerField(L, "mount", outfit.getMount());
    if (g_game.getFeature(FeatureFamiliars))
        setIntegerField(L, "familiar", outfit.getFamiliar());
    if (g_game.getFeature(FeatureWingsAurasEffectsShaders)) {
        setIntegerField(L, "wings", outfit.getWings());
        setIntegerField(L, "effects", outfit.getEffect());
        setIntegerField(L, "auras", outfit.getAura());
        lua_pushlstring(L, outfit.getShader().data(), outfit.getShader().size());
        lua_setfield(L, -2, "shaders");
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    lua_State* L = g_lua.getLuaState();
    // Fields of disabled features are not read below and keep the values of a fresh outfit, not
    // those the caller had.
    outfit = Outfit();
    if (!lua_istable(L, index))
        return false;
    index = luabinder::absolute_index(L, index);
    outfit.setId(static_cast<uint16_t>(integerField(L, index, "type")));
    outfit.setAuxId(static_cast<uint16_t>(integerField(L, index, "auxType")));
    if (g_game.getFeature(FeatureAddons))
        outfit.setAddons(static_cast<uint8_t>(integerField(L, index, "addons")));
    outfit.setHead(static_cast<uint8_t>(integerField(L, index, "head")));
    outfit.setBody(static_cast<uint8_t>(integerField(L, index, "body")));
    outfit.setLegs(static_cast<uint8_t>(integerField(L, index, "legs")));
    outfit.setFeet(static_cast<uint8_t>(integerField(L, index, "feet")));
    if (g_game.getFeature(FeatureMounts))
        outfit.setMount(static_cast<uint16_t>(integerField(L, index, "mount")));
    if (g_game.getFeature(FeatureFamiliars))
        outfit.setFamiliar(static_cast<uint16_t>(integerField(L, index, "familiar")));
    if (g_game.getFeature(FeatureWingsAurasEffectsShaders)) {
        outfit.setWings(static_cast<uint16_t>(integerField(L, index, "wings")));
        outfit.setEffect(static_cast<uint16_t>(integerField(L, index, "effects")));
        outfit.setAura(static_cast<uint16_t>(integerField(L, index, "auras")));
        // The string has to be copied out while it is still at -1. The cast's result is not
        // checked, so a bad "shaders" value does not fail the whole outfit.
        lua_getfield(L, index, "shaders");
        std::string shader;
        luavalue_cast(-1, shader);
        lua_pop(L, 1);
        outfit.setShader(std::move(shader));
    }
    return true;
}

int luavalue_push(const Light& light)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "color", light.color);
    setIntegerField(L, "intensity", light.intensity);
    return 1;
}

bool luavalue_cast(int index, Light& light)
{
    lua_State* L = g_lua.getLuaState();
    // Unlike the other two casts, this one leaves the caller's light unchanged when the value is
    // no table.
    if (!lua_istable(L, index))
        return false;
    index = luabinder::absolute_index(L, index);
    light.color = static_cast<uint8_t>(integerField(L, index, "color"));
    light.intensity = static_cast<uint8_t>(integerField(L, index, "intensity"));
    return true;
}
