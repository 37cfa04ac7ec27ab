/*
 * Ties a script-visible object to its fields table, which lives in the interpreter and is held
 * here as a registry number. The number is paired with the state generation it was taken in, and
 * both must match before it is used. The table is made on the first store; destruction or an
 * explicit release gives it back.
 */
#include "script/luaobject.h"

#include <lua.hpp>

#include "script/luainterface.h"

// The shared-from-this base starts fresh, so the copy has no owner until its own shared pointer
// takes it.
LuaObject::LuaObject(const LuaObject& other)
    : std::enable_shared_from_this<LuaObject>(), m_fieldPresence(other.m_fieldPresence)
{
}

LuaObject& LuaObject::operator=(const LuaObject& other)
{
    if (this != &other)
        m_fieldPresence = other.m_fieldPresence;
    return *this;
}

LuaObject::~LuaObject()
{
    releaseFieldsTable();
}

void LuaObject::releaseFieldsTable()
{
    if (m_fieldsTableRef == -1)
        return;
    // After the state was closed (or replaced) the reference means nothing any more.
    if (m_fieldsTableRef >= 0 && g_lua.isInitialized() && m_fieldsStateGeneration == g_lua.getStateGeneration())
        g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

std::string LuaObject::getClassName() const
{
    return g_lua.getClassName(typeid(*this));
}

int LuaObject::getUseCount() const
{
    // weak_from_this().use_count() counts owners without taking a temporary one.
    return static_cast<int>(weak_from_this().use_count());
}

void LuaObject::pushClassMetatable() const
{
    g_lua.pushClassMetatable(typeid(*this));
}

bool LuaObject::hasFieldsTable() const
{
    // After a state is replaced, an old number could name an unrelated entry in the new registry,
    // hence the generation test.
    return m_fieldsTableRef >= 0 && g_lua.isInitialized() && m_fieldsStateGeneration == g_lua.getStateGeneration();
}

void LuaObject::pushFieldsTable() const
{
    if (hasFieldsTable())
        g_lua.getRef(m_fieldsTableRef);
    else
        g_lua.pushNil();
}

void LuaObject::pushOrCreateFieldsTable()
{
    if (!hasFieldsTable()) {
        g_lua.newTable();
        // ref() takes this duplicate, so the table itself stays on the stack for the caller.
        g_lua.pushValue(-1);
        m_fieldsTableRef = g_lua.ref();
        m_fieldsStateGeneration = g_lua.getStateGeneration();
        return;
    }
    g_lua.getRef(m_fieldsTableRef);
}

void LuaObject::storeLuaField(std::string_view key)
{
    // value
    pushOrCreateFieldsTable(); // value, fields
    g_lua.insert(-2);          // fields, value
    g_lua.pushString(key);     // fields, value, key
    g_lua.insert(-2);          // fields, key, value
    g_lua.rawSet(-3);          // fields
    g_lua.pop();
}

void LuaObject::clearLuaField(std::string_view key)
{
    g_lua.pushNil();
    storeLuaField(key);
}
