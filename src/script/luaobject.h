#pragma once
// Base of every script-visible object: always created inside a shared pointer and
// shared from itself. A script holds it as a userdata with one shared pointer and the
// metatable of its dynamic class. Keeps a registry reference to its script fields
// table (-1 while it has none). Script state is touched on the script thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/luafieldpresence.h"

class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy takes over the source's field-presence cache but never its fields table:
    // a fields-table reference belongs to one object and is released once, by it.
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    virtual ~LuaObject();

    // The dynamic class name as registered for scripts ("UIWidget", "LocalPlayer").
    std::string getClassName() const;
    // Shared pointers that own this object (0 when none does).
    int getUseCount() const;

    // Pushes the metatable of this object's dynamic class, or nil when it is not registered.
    void pushClassMetatable() const;
    // Pops the top value into the fields table under key (creating the table).
    void storeLuaField(std::string_view key);
    // Sets the field key to nil (creating the table).
    void clearLuaField(std::string_view key);
    // Pushes the fields table, or nil when the object has none.
    void pushFieldsTable() const;
    bool hasFieldsTable() const;
    // Drops the fields table (a destroyed widget lets its script fields go).
    void releaseLuaFieldsTable() { releaseFieldsTable(); }

    int getFieldsTableRef() const { return m_fieldsTableRef; }

    // Whether a field named "on..." is known to be present: filled by the call-outs on a
    // field's first call and marked present by a script assignment of such a field.
    LuaFieldPresence& fieldPresence() { return m_fieldPresence; }
    const LuaFieldPresence& fieldPresence() const { return m_fieldPresence; }

    // Makes the fields table when there is none and pushes it.
    void pushOrCreateFieldsTable();

    // ---- Call-outs into scripts (templates defined in script/luacallouts.h) ----
    // Calls this object's field as a method (the object is the first argument). With
    // R = void it goes through fieldPresence: a field found nil on its first call is not
    // looked up again until a script assigns an "on..." field of that name.
    template<typename R = void, typename... T>
    R callLuaField(std::string_view field, const T&... args);
    // Leaves the results on the stack and returns their count: -1 when the field is nil
    // or the object has no owner yet, 0 when refused off the script thread.
    template<typename... T>
    int luaCallLuaField(std::string_view field, const T&... args);
    // ---- end of call-outs ----

protected:
    int m_fieldsTableRef = -1;

private:
    void releaseFieldsTable();

    // The interpreter state the reference was taken in (see LuaInterface::getStateGeneration).
    uint32_t m_fieldsStateGeneration = 0;
    LuaFieldPresence m_fieldPresence;
};

using LuaObjectPtr = std::shared_ptr<LuaObject>;
