#pragma once
// Base of every script-visible object: always created inside a shared pointer and
// shared from itself; keeps a registry reference to its script fields table.
// (The script engine fills in the field operations.)
#include <memory>

class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy starts without a fields table and shares none with its source.
    LuaObject(const LuaObject&) : std::enable_shared_from_this<LuaObject>() {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    virtual ~LuaObject();

    int getFieldsTableRef() const { return m_fieldsTableRef; }

protected:
    int m_fieldsTableRef = -1;
};

using LuaObjectPtr = std::shared_ptr<LuaObject>;
