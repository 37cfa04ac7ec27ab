/*
 * Checks how C++ objects behave once Lua holds them: which metatable they get, where their fields
 * live, how long they survive and what happens when something else is passed in their place. The
 * fixture registers the test classes before each test, because pushing an object whose class has
 * no metatable ends the program. A typical test puts an object in a global with setGlobalObject,
 * works on it through run and eval, then compares the script's view with the native one. Userdata
 * own their objects until the collector runs, so checks on use counts follow a full collection.
 */
#include <lua.hpp>

#include "luatest.h"
#include "support/freshtestprocess.h"
#include "testclasses.h"

namespace {

class LuaObjectTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
    }

    // Makes a global script variable hold the object.
    void setGlobalObject(const std::string& name, const LuaObjectPtr& object)
    {
        luavalue_push(object);
        g_lua.setGlobal(name);
    }
};

TEST_F(LuaObjectTest, ClassTablesLinkToTheirBases)
{
    EXPECT_EQ(eval<std::string>("TestItem.__name .. ':' .. TestItem.__baseName"), "TestItem:TestThing");
    EXPECT_EQ(eval<std::string>("TestThing_fieldmethods.__baseName .. ':' .. TestThing_mt.__baseName"),
              "LuaObject:LuaObject");
    EXPECT_TRUE(eval<bool>("getmetatable(TestItem).__index == TestThing and "
                           "getmetatable(TestThing).__index == LuaObject and "
                           "getmetatable(TestItem_fieldmethods).__index == TestThing_fieldmethods and "
                           "TestItem_mt.methods == TestItem and TestItem_mt.fieldmethods == TestItem_fieldmethods"));
    // Inherited through the methods tables, up to LuaObject.
    EXPECT_TRUE(eval<bool>("TestItem.getId == TestThing.getId and TestItem.getClassName == LuaObject.getClassName"));
}

TEST_F(LuaObjectTest, ObjectsGetTheMetatableOfTheirDynamicClass)
{
    // Held through the base pointer on purpose: the metatable has to come from the dynamic class,
    // not from the type of the pointer.
    LuaObjectPtr item = std::make_shared<TestItem>(3);
    setGlobalObject("item", item);
    EXPECT_TRUE(eval<bool>("getmetatable(item) == TestItem_mt"));
    EXPECT_EQ(eval<std::string>("item:getClassName()"), "TestItem");
    EXPECT_EQ(item->getClassName(), "TestItem");
    // Adds the id 3 given to the constructor and the 7 that getCount returns; getId is found in
    // the base class's method table.
    EXPECT_EQ(eval<int>("item:getId() + item:getCount()"), 10);
    EXPECT_EQ(eval<std::string>("TestThing.create(5):getClassName()"), "TestThing");
    // A second object of the class takes the cached metatable.
    EXPECT_TRUE(eval<bool>("getmetatable(TestItem.create(1)) == getmetatable(item)"));
}

TEST_F(LuaObjectTest, TwoPushesAreEqualShareFieldsAndKeepTheObjectAlive)
{
    auto thing = std::make_shared<TestThing>(1);
    setGlobalObject("a", thing);
    setGlobalObject("b", thing);
    setGlobalObject("other", std::make_shared<TestThing>(1));
    // One owner is the local variable and the other two are the userdata behind a and b. Each push
    // makes its own userdata with its own shared pointer.
    EXPECT_EQ(thing.use_count(), 3);
    // rawequal skips __eq and sees two different userdata, while == compares the objects behind
    // them. The third object has the same id 1 and still differs, so equality goes by identity,
    // not content.
    EXPECT_TRUE(eval<bool>("a == b and rawequal(a, b) == false and a ~= other"));
    run("a.x = 42");
    EXPECT_EQ(eval<int>("b.x"), 42);
    EXPECT_TRUE(eval<bool>("a:getFieldsTable() == b:getFieldsTable()"));

    // Counted while a, b and other are all alive. Only a and b are dropped below, hence the
    // difference of 2.
    const int liveBefore = g_lua.getLiveObjectRefs();
    run("a = nil");
    // Setting the global to nil merely makes the userdata unreachable. Its shared pointer is
    // released when the userdata is finalized, so the count is meaningful only after a full
    // collection.
    g_lua.collectFully();
    EXPECT_EQ(thing.use_count(), 2);
    run("b = nil");
    g_lua.collectFully();
    EXPECT_EQ(thing.use_count(), 1);
    EXPECT_EQ(thing->getUseCount(), 1);
    EXPECT_EQ(g_lua.getLiveObjectRefs(), liveBefore - 2);
}

TEST_F(LuaObjectTest, ScriptOnlyObjectIsDestroyedByTheCollector)
{
    std::weak_ptr<TestThing> watcher;
    // The function keeps a weak pointer, so watching adds no owner that would outlive the call.
    g_lua.bindGlobalFunction("watch", [&watcher](const TestThingPtr& t) { watcher = t; });
    // The stored field gives the object a fields table as well, which must not keep its owner
    // alive.
    run("local t = TestThing.create(9) watch(t) t.extra = {1, 2, 3}");
    EXPECT_FALSE(watcher.expired());
    g_lua.collectFully();
    EXPECT_TRUE(watcher.expired());
}

TEST_F(LuaObjectTest, FieldPresenceIsMarkedForOnNamesOnly)
{
    auto thing = std::make_shared<TestThing>(1);
    setGlobalObject("obj", thing);
    // A name is marked when it begins with "on", even if the stored value is nil, as for onClick.
    // The bare name "on" is enough, while "o" is too short.
    run("obj.onClick = nil obj.x = 1 obj.o = 2 obj.on = function() end");
    const auto& presence = thing->fieldPresence();
    EXPECT_TRUE(presence.contains("onClick"));
    EXPECT_TRUE(presence.contains("on"));
    EXPECT_FALSE(presence.contains("x"));
    EXPECT_FALSE(presence.contains("o"));
    EXPECT_EQ(presence.size(), 2u);
}

TEST_F(LuaObjectTest, FieldKeysAreTexts)
{
    setGlobalObject("obj", std::make_shared<TestThing>(1));
    run("obj[1] = 'a' obj[true] = 'b'");
    EXPECT_EQ(eval<std::string>("obj['1']"), "a");
    EXPECT_EQ(eval<std::string>("obj['']"), "b");
}

TEST_F(LuaObjectTest, FieldHidesMethodForOneObjectOnly)
{
    setGlobalObject("a", std::make_shared<TestThing>(1));
    setGlobalObject("b", std::make_shared<TestThing>(2));
    // The field belongs to a alone and is found before the class method. b has no such field, so
    // its lookup goes on to the method and returns 2.
    run("a.getId = 5");
    EXPECT_EQ(eval<int>("a.getId"), 5);
    EXPECT_EQ(eval<int>("b:getId()"), 2);
}

TEST_F(LuaObjectTest, FieldsTableAppearsOnFirstStore)
{
    auto thing = std::make_shared<TestThing>(1);
    setGlobalObject("obj", thing);
    // Asking for the table does not create it: both the script and the native side still see none
    // until the first store.
    EXPECT_TRUE(eval<bool>("obj:getFieldsTable() == nil"));
    EXPECT_FALSE(thing->hasFieldsTable());
    run("obj.x = 1");
    EXPECT_EQ(eval<int>("obj:getFieldsTable().x"), 1);
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(5) == nil"));

    // Native stores go to the same table.
    g_lua.pushInteger(8);
    // The value is taken from the top of the stack and removed, which the check for an empty stack
    // at the end of the test relies on.
    thing->storeLuaField("y");
    EXPECT_EQ(eval<int>("obj.y"), 8);
    thing->clearLuaField("x");
    EXPECT_TRUE(eval<bool>("obj.x == nil"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaObjectTest, CopyStartsWithoutFieldsTableAndReleasesOnce)
{
    auto original = std::make_shared<TestThing>(1);
    setGlobalObject("obj", original);
    run("obj.x = 1 obj.onUse = 1");
    auto copy = std::make_shared<TestThing>(*original);
    // -1 means that no table is referenced. The marks of the "on" names are copied all the same,
    // so the copy reports onUse as present although it has no stored fields.
    EXPECT_EQ(copy->getFieldsTableRef(), -1);
    EXPECT_TRUE(copy->fieldPresence().contains("onUse"));
    setGlobalObject("clone", copy);
    EXPECT_TRUE(eval<bool>("clone.x == nil and clone:getId() == 1"));

    // Assignment keeps the target's own table.
    auto assigned = std::make_shared<TestThing>(2);
    setGlobalObject("assigned", assigned);
    run("assigned.z = 3");
    // Remembered to show that assignment does not swap the reference. If two objects held the same
    // one, it would be released twice.
    const int ownRef = assigned->getFieldsTableRef();
    *assigned = *original;
    EXPECT_EQ(assigned->getFieldsTableRef(), ownRef);
    EXPECT_EQ(eval<int>("assigned.z"), 3);

    // Each object releases its own reference once: the registry slot of the first is
    // handed out again exactly once afterwards.
    const int originalRef = original->getFieldsTableRef();
    // The userdata own the objects too, so both globals have to go before the resets can destroy
    // anything.
    run("obj = nil clone = nil");
    original.reset();
    g_lua.collectFully();
    copy.reset();
    g_lua.collectFully();
    g_lua.newTable();
    // Lua reuses a freed reference first for the next one. Had the copy released the same number
    // again, the second call below could receive it as well.
    EXPECT_EQ(g_lua.ref(), originalRef);
    g_lua.newTable();
    EXPECT_NE(g_lua.ref(), originalRef);
}

TEST_F(LuaObjectTest, GettersAndSettersOfTheFieldMethodsTable)
{
    // Bound to the base class, yet used on a TestItem: the lookup reaches them through the linked
    // fieldmethods tables.
    g_lua.bindClassMemberGetField<TestThing>("id", &TestThing::getId);
    g_lua.bindClassMemberSetField<TestThing>("id", &TestThing::setId);
    auto item = std::make_shared<TestItem>(4);
    setGlobalObject("item", item);
    EXPECT_EQ(eval<int>("item.id"), 4);
    run("item.id = 11");
    EXPECT_EQ(item->getId(), 11);
    // The setter consumed the write, so no field was stored and no table was made.
    EXPECT_FALSE(item->hasFieldsTable());
    // A failing getter reads nil and is logged.
    run("TestThing_fieldmethods.get_broken = function() error('no') end");
    EXPECT_TRUE(eval<bool>("item.broken == nil"));
    EXPECT_EQ(countLogs("Protected lua call failed: "), 1);
}

TEST_F(LuaObjectTest, ForeignUserdataIsNeverReadAsAnObject)
{
    // io files and bound functions' userdata are full userdata too.
    EXPECT_FALSE(eval<bool>("TestThing.isThing(io.stdout)"));
    EXPECT_FALSE(eval<bool>("TestThing.isThing(newproxy(true))"));
    // Each of the two refused arguments arrives as a null object. The member call is then skipped
    // with one warning, and its result reads as false.
    EXPECT_EQ(countLogs("Lua warning: member function call skipped because the passed object is nil"), 2);
    run("return io.stdout");
    EXPECT_FALSE(g_lua.isObject(-1));
    EXPECT_EQ(g_lua.toObject(-1), nullptr);
    g_lua.pop();
    // Metamethods stolen from a class metatable do not make another userdata an object.
    run("local p = newproxy(true) local mt = getmetatable(p) for k, v in pairs(TestThing_mt) do mt[k] = v end "
        "return p");
    EXPECT_FALSE(g_lua.isObject(-1));
    g_lua.pop();
    EXPECT_TRUE(eval<bool>("TestThing_mt.__eq(io.stdout, io.stdout) == false"));
}

TEST_F(LuaObjectTest, UseCountCountsOwners)
{
    auto thing = std::make_shared<TestThing>(1);
    EXPECT_EQ(thing->getUseCount(), 1);
    auto second = thing;
    EXPECT_EQ(thing->getUseCount(), 2);
    // No shared pointer owns an object on the stack, so there are no owners to count.
    TestThing standalone;
    EXPECT_EQ(standalone.getUseCount(), 0);
}

using LuaObjectDeathTest = LuaObjectTest;

TEST_F(LuaObjectDeathTest, PushingAnUnregisteredClassIsFatal)
{
    // In a fresh copy of the test program: the fatal path ends it.
    if (testsupport::FreshTestProcess::inChild()) {
        // Reached only in the child process, where the push is expected to end the program before
        // the return.
        luavalue_push(std::make_shared<TestUnregistered>());
        return;
    }
    // The parent starts this same test again in a new process and judges it by its exit code and
    // output.
    const auto child = testsupport::FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_NE(child.output().find("Metatable for class 'TestUnregistered' not found, did you bind the C++ class?"),
              std::string::npos)
        << child.output();
}

} // namespace
