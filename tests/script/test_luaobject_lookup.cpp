// Field reads and writes on objects keep their answers when the handler's name
// caches are in play: getters added late, number keys, and more keys than the
// caches keep.
#include "luatest.h"
#include "testclasses.h"

namespace {

class ObjectLookupTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
        luavalue_push(std::make_shared<TestItem>(4));
        g_lua.setGlobal("item");
    }
};

TEST_F(ObjectLookupTest, GettersAndSettersAddedAfterAMissAreFound)
{
    EXPECT_TRUE(eval<bool>("item.level == nil"));
    run("item.mark = 1");
    // Named once for the misses above; the tables are still read on every access.
    run("TestThing_fieldmethods.get_level = function(o) return o:getId() * 10 end "
        "TestItem_fieldmethods.set_mark = function(o, v) o:setId(v) end");
    EXPECT_EQ(eval<int>("item.level"), 40);
    run("item.mark = 9");
    EXPECT_EQ(eval<int>("item:getId()"), 9);
    EXPECT_EQ(eval<int>("item.mark"), 1); // the field stored before the setter existed
    // A number key names the same getter as its text.
    run("TestThing_fieldmethods.get_7 = function() return 'seven' end");
    EXPECT_EQ(eval<std::string>("item[7]"), "seven");
    EXPECT_EQ(eval<std::string>("item['7']"), "seven");
}

TEST_F(ObjectLookupTest, ManyDistinctKeysStillResolve)
{
    // Far more names than the caches keep: each read and write still lands on the
    // right field, method or getter.
    run("TestThing_fieldmethods.get_k5 = function() return 'getter' end "
        "for i = 1, 10000 do item['k' .. i] = i end "
        "bad = 0 "
        "for i = 1, 10000 do "
        "  local want = (i == 5) and 'getter' or i "
        "  if item['k' .. i] ~= want then bad = bad + 1 end "
        "end");
    EXPECT_EQ(eval<int>("bad"), 0);
    EXPECT_EQ(eval<int>("item:getCount()"), 7);
    EXPECT_EQ(g_lua.getTop(), 0);
}

} // namespace
