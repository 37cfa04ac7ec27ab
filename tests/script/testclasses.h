#pragma once
// Small script classes the engine tests bind: a base, a derived class, an unrelated
// class, and a class derived from a registered one that is never registered itself.
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/stdext/exception.h"
#include "script/luabinder.h"
#include "script/luaobject.h"

class TestThing : public LuaObject
{
public:
    explicit TestThing(int id = 0) : m_id(id) {}
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    std::string getName() const { return "thing" + std::to_string(m_id); }
    bool isThing() const { return true; }
    std::shared_ptr<TestThing> self() { return std::static_pointer_cast<TestThing>(shared_from_this()); }
    int sum(int a, int b, int c) { return m_id + a + b + c; }
    // Keeps the text in room of its own, as a widget keeps its text.
    void setLabel(const std::string& label, bool upper)
    {
        m_label = label;
        if (upper)
            for (char& c : m_label)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    const std::string& getLabel() const { return m_label; }

private:
    int m_id;
    std::string m_label;
};

class TestItem : public TestThing
{
public:
    using TestThing::TestThing;
    int getCount() const { return 7; }
};

class TestOther : public LuaObject
{
};

class TestUnregistered : public TestThing
{
};

using TestThingPtr = std::shared_ptr<TestThing>;
using TestItemPtr = std::shared_ptr<TestItem>;

// Registers the test classes, bases first, and their methods.
inline void registerTestClasses()
{
    g_lua.registerClass<TestThing>("TestThing");
    g_lua.registerClass<TestItem, TestThing>("TestItem");
    g_lua.registerClass<TestOther>("TestOther");
    g_lua.bindClassStaticFunction<TestThing>("create", [](int id) { return std::make_shared<TestThing>(id); });
    g_lua.bindClassMemberFunction<TestThing>("getId", &TestThing::getId);
    g_lua.bindClassMemberFunction<TestThing>("setId", &TestThing::setId);
    g_lua.bindClassMemberFunction<TestThing>("getName", &TestThing::getName);
    g_lua.bindClassMemberFunction<TestThing>("isThing", &TestThing::isThing);
    g_lua.bindClassMemberFunction<TestThing>("self", &TestThing::self);
    g_lua.bindClassMemberFunction<TestThing>("sum", &TestThing::sum);
    g_lua.bindClassMemberFunction<TestThing>("setLabel", &TestThing::setLabel);
    g_lua.bindClassMemberFunction<TestThing>("getLabel", &TestThing::getLabel);
    g_lua.bindClassStaticFunction<TestItem>("create", [](int id) { return std::make_shared<TestItem>(id); });
    g_lua.bindClassMemberFunction<TestItem>("getCount", &TestItem::getCount);
}
