/*
 * Pins down the conversion rules between Lua values and C++ types, in both directions, for
 * numbers, text, colours, geometry, containers, objects and QXML nodes. Two fixture helpers carry
 * most tests: cast evaluates a script expression and converts it, giving nullopt on refusal, while
 * pushAs stores a native value as a global for scripts to inspect. Both also check the stack
 * height, since a conversion that leaves a value behind would shift what later code reads. A cast
 * has three outcomes to keep apart: a converted value, a default accepted in its place, and a
 * refusal.
 */
#include <cmath>
#include <deque>
#include <list>
#include <optional>

#include <lua.hpp>

#include "luatest.h"
#include "testclasses.h"

namespace {

// One byte wide, so that wrapping shows: 300 - 256 = 44, which is Big.
enum class SmallEnum : uint8_t
{
    Zero = 0,
    Big = 44,
};

class LuaValueTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
    }

    // Casts the value of a script expression; checks that the cast left the stack as
    // it found it. nullopt when the cast was refused.
    template<typename T>
    std::optional<T> cast(const std::string& expression)
    {
        // The returned value stays on top of the stack, where index -1 finds it.
        run("return " + expression);
        const int top = g_lua.getTop();
        T value{};
        const bool ok = luavalue_cast(-1, value);
        // Compared before the stack is cleared. Casts that walk a table or convert a copy push
        // helper values and have to remove them again, also when they refuse.
        EXPECT_EQ(g_lua.getTop(), top) << "stack changed by the cast of " << expression;
        // Clears the whole stack, not just the one value, so a test cannot keep values of its own
        // there across a call.
        g_lua.setTop(0);
        if (!ok)
            return std::nullopt;
        return value;
    }

    // Pushes a value, checks it pushed exactly one, and stores it as a global.
    template<typename T>
    void pushAs(const std::string& name, const T& value)
    {
        const int top = g_lua.getTop();
        // The return value is the number of values pushed. setGlobal takes exactly one, so the two
        // have to agree for the stack to end where it began.
        EXPECT_EQ(luavalue_push(value), 1);
        EXPECT_EQ(g_lua.getTop(), top + 1);
        g_lua.setGlobal(name);
    }
};

struct IntCase
{
    const char* expression;
    std::optional<int64_t> expected; // nullopt: refused
};

TEST_F(LuaValueTest, IntegerRule)
{
    // Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Text counts when it reads
    // as a number, and nil is accepted as 0. Booleans, tables, functions and other text are
    // refused rather than read as 0.
    const IntCase cases[] = {
        {"12", 12},       {"'12'", 12},  {"'abc'", std::nullopt}, {"nil", 0},
        {"0.5", 0},       {"3.9", 3},    {"-3.9", -3},            {"true", std::nullopt},
        {"{}", std::nullopt}, {"print", std::nullopt}, {"'0'", 0},   {"-2147483648", -2147483648LL},
    };
    for (const auto& c : cases) {
        auto value = cast<int>(c.expression);
        // Stops the test on a mismatch, since the expected value may only be dereferenced when
        // both sides hold one.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.expression;
        if (value) {
            EXPECT_EQ(*value, *c.expected) << c.expression;
        }
    }
    // Narrow types keep the low bits instead of refusing: 256 becomes 0, -1 becomes 255, and 40000
    // - 65536 gives -25536. Enums follow their underlying type.
    EXPECT_EQ(cast<uint8_t>("256"), uint8_t(0));
    EXPECT_EQ(cast<uint8_t>("-1"), uint8_t(255));
    EXPECT_EQ(cast<uint8_t>("300"), uint8_t(44));
    EXPECT_EQ(cast<int16_t>("40000"), int16_t(-25536));
    EXPECT_EQ(cast<SmallEnum>("300"), SmallEnum::Big);
    EXPECT_EQ(cast<SmallEnum>("nil"), SmallEnum::Zero);
    EXPECT_FALSE(cast<SmallEnum>("'x'"));
}

TEST_F(LuaValueTest, UnsignedAndStrictRules)
{
    // Wraps modulo 2^32, so -1 becomes the highest value and 4294967296 + 7 becomes 7. A number as
    // large as 1e30 reads 0 and is still accepted.
    EXPECT_EQ(cast<uint32_t>("-1"), 4294967295u);
    EXPECT_EQ(cast<uint32_t>("nil"), 0u);
    EXPECT_EQ(cast<uint32_t>("1e30"), 0u);
    EXPECT_EQ(cast<uint32_t>("4294967296 + 7"), 7u);
    EXPECT_FALSE(cast<uint32_t>("'x'"));

    // 2^53 is the last accepted value: up to there a double holds each integer exactly.
    EXPECT_EQ(cast<uint64_t>("2^53"), 9007199254740992ULL);
    EXPECT_EQ(cast<uint64_t>("nil"), 0ULL);
    EXPECT_EQ(cast<uint64_t>("'42'"), 42ULL);
    // The 64-bit rule refuses where the narrower ones cut or wrap. 2^53 + 2 is exact as a double,
    // unlike 2^53 + 1, so it is the limit that refuses it and not a rounding error.
    for (const char* refused : {"2^53 + 2", "1.5", "-1", "1/0", "0/0", "'x'", "{}"})
        EXPECT_FALSE(cast<uint64_t>(refused)) << refused;

    EXPECT_FLOAT_EQ(*cast<float>("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(*cast<float>("'2.5'"), 2.5f);
    EXPECT_FLOAT_EQ(*cast<float>("nil"), 0.0f);
    EXPECT_FALSE(cast<float>("'x'"));
}

TEST_F(LuaValueTest, BooleansAndStrings)
{
    // Follows Lua's own truth rule, in which only nil and false are false. Zero and the empty text
    // are therefore true, unlike in C++.
    EXPECT_EQ(cast<bool>("0"), true);
    EXPECT_EQ(cast<bool>("''"), true);
    EXPECT_EQ(cast<bool>("nil"), false);
    EXPECT_EQ(cast<bool>("false"), false);

    // A table is accepted and reads as empty text, so for strings success does not prove that the
    // script passed a text.
    EXPECT_EQ(cast<std::string>("{}"), "");
    EXPECT_EQ(cast<std::string>("12"), "12");
    EXPECT_EQ(cast<std::string>("1.5"), "1.5");
    EXPECT_EQ(cast<std::string>("nil"), "");
    // The length is carried along, so the text does not end at its zero byte. The expected value
    // needs its explicit 3 for the same reason.
    EXPECT_EQ(cast<std::string>("'a\\0b'"), std::string("a\0b", 3));

    // A number value is read from a copy: the script value stays a number.
    run("return 7");
    std::string text;
    // Lua's own text conversion changes a number in its stack slot. Doing that to a key during a
    // table walk would confuse lua_next, so the cast has to work on a copy.
    luavalue_cast(-1, text);
    EXPECT_EQ(lua_type(g_lua.getLuaState(), -1), LUA_TNUMBER);
    g_lua.pop();

    pushAs("s", std::string("x\0y", 3));
    EXPECT_EQ(eval<int>("#s"), 3);
    // This is 2^53 + 1, which a double cannot hold. The push rounds it to 2^53 instead of failing.
    pushAs("big", uint64_t(9007199254740993ULL));
    EXPECT_TRUE(eval<bool>("big == 2^53"));
    pushAs("e", SmallEnum::Big);
    EXPECT_EQ(eval<int>("e"), 44);
    pushAs("f", 0.5f);
    EXPECT_TRUE(eval<bool>("f == 0.5"));
}

TEST_F(LuaValueTest, Colors)
{
    const auto red = cast<Color>("{r = 255}");
    ASSERT_TRUE(red);
    // Red sits in the lowest byte and alpha in the highest, so 255 alone gives 0x000000ff.
    EXPECT_EQ(red->rgba(), 0x000000ffu); // the missing alpha reads 0
    // nil means opaque white, whereas a table with nothing readable in it gives 0 for all four
    // parts, as the next line shows: only named parts are looked up.
    EXPECT_EQ(cast<Color>("nil")->rgba(), 0xffffffffu);
    EXPECT_EQ(cast<Color>("{255, 0, 0, 255}")->rgba(), 0u);
    EXPECT_EQ(cast<Color>("'red'")->rgba(), Color::red.rgba());
    // The digits are read as red 1, green 2, blue 3 and alpha 4. With red in the lowest byte the
    // packed number shows them in reverse.
    EXPECT_EQ(cast<Color>("'#01020304'")->rgba(), 0x04030201u);
    // Parts wrap to a byte: 257 becomes 1 and -1 becomes 255. Blue and alpha are missing and stay
    // 0.
    EXPECT_EQ(cast<Color>("{r = 257, g = -1}")->rgba(), 0x0000ff01u);
    EXPECT_FALSE(cast<Color>("'no colour at all'"));
    EXPECT_FALSE(cast<Color>("true"));
    EXPECT_FALSE(cast<Color>("5"));

    pushAs("c", Color(1, 2, 3, 4));
    EXPECT_EQ(eval<std::string>("c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a"), "1,2,3,4");
    EXPECT_EQ(eval<Color>("c").rgba(), Color(1, 2, 3, 4).rgba());
    pushAs("half", Color(0.5f, 1.0f, 0.0f, 1.0f));
    // 0.5 * 255 is 127.5, and the fraction is cut, not rounded.
    EXPECT_EQ(eval<int>("half.r"), 127);
}

TEST_F(LuaValueTest, Geometry)
{
    EXPECT_EQ(cast<TPoint<int>>("{x = 1, y = 2}"), TPoint<int>(1, 2));
    EXPECT_EQ(cast<TPoint<int>>("'3 4'"), TPoint<int>(3, 4));
    EXPECT_EQ(cast<TPoint<int>>("nil"), TPoint<int>(0, 0));
    // Array entries are ignored because only x and y are read. A part that is missing or refused,
    // like 'a' below, becomes 0 without refusing the whole point.
    EXPECT_EQ(cast<TPoint<int>>("{10, 20}"), TPoint<int>(0, 0));
    EXPECT_EQ(cast<TPoint<int>>("{x = 'a', y = 2.7}"), TPoint<int>(0, 2));
    EXPECT_FALSE(cast<TPoint<int>>("5"));
    // Text has to hold exactly two numbers; a third one refuses the cast.
    EXPECT_FALSE(cast<TPoint<int>>("'3 4 5'"));
    EXPECT_FALSE(cast<TPoint<int>>("true"));

    auto size = cast<TSize<int>>("nil");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 0);
    EXPECT_EQ(size->height(), 0);
    EXPECT_EQ(cast<TSize<int>>("{width = 3, height = 4}")->height(), 4);
    EXPECT_EQ(cast<TSize<int>>("'5 6'")->width(), 5);
    EXPECT_FALSE(cast<TSize<int>>("print"));

    auto rect = cast<TRect<int>>("{x = 10, y = 20, width = 5, height = 6}");
    ASSERT_TRUE(rect);
    // The right and bottom edges belong to the rectangle: 10 + 5 - 1 = 14 and 20 + 6 - 1 = 25.
    EXPECT_EQ(rect->right(), 14);
    EXPECT_EQ(rect->bottom(), 25);
    pushAs("r", *rect);
    EXPECT_EQ(eval<std::string>("r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"), "10,20,5,6");
    auto empty = cast<TRect<int>>("nil");
    ASSERT_TRUE(empty);
    // An empty rectangle ends one before it starts, so its width comes out as -1 - 0 + 1 = 0 when
    // it is pushed below.
    EXPECT_EQ(empty->right(), -1);
    pushAs("e", *empty);
    EXPECT_EQ(eval<std::string>("e.width .. ',' .. e.height"), "0,0");
    EXPECT_EQ(cast<TRect<int>>("'1 2 3 4'")->right(), 3);
    // Extreme corners wrap instead of overflowing.
    EXPECT_EQ(cast<TRect<int>>("{x = 2147483647, width = 2}")->right(), -2147483647 - 1);

    pushAs("p", TPoint<int>(-5, 7));
    pushAs("s", TSize<int>(8, 9));
    EXPECT_EQ(eval<std::string>("p.x .. ',' .. p.y .. ',' .. s.width .. ',' .. s.height"), "-5,7,8,9");
}

TEST_F(LuaValueTest, ContainerCastsSkipRefusedElements)
{
    // The refused 'x' leaves no gap: 3 moves up to the second place, so positions may differ from
    // those in the script's table.
    EXPECT_EQ(cast<std::vector<uint16_t>>("{1, 'x', 3}"), (std::vector<uint16_t>{1, 3}));
    // Unlike the number and geometry casts, containers do not take nil for an empty value.
    EXPECT_FALSE(cast<std::vector<uint16_t>>("nil"));
    EXPECT_EQ(cast<std::vector<std::string>>("{'a', 2, {}}"), (std::vector<std::string>{"a", "2", ""}));
    EXPECT_EQ(cast<std::set<std::string>>("{'a', 'b', 'a'}"), (std::set<std::string>{"a", "b"}));

    // The number key 5 becomes the text "5", and the value 1 becomes "1", by the same rules as for
    // single values.
    const auto map = cast<std::map<std::string, std::string>>("{a = 1, [5] = 'x'}");
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (std::map<std::string, std::string>{{"a", "1"}, {"5", "x"}}));
    EXPECT_FALSE((cast<std::map<std::string, std::string>>("'a'")));
    // A pair whose value is refused is dropped.
    const auto numbers = cast<std::map<uint16_t, uint8_t>>("{[1] = 2, [3] = 'x', ['7'] = 9}");
    EXPECT_EQ(*numbers, (std::map<uint16_t, uint8_t>{{1, 2}, {7, 9}}));
    const auto unordered = cast<std::unordered_map<std::string, std::string>>("{k = 'v'}");
    EXPECT_EQ(unordered->at("k"), "v");
}

TEST_F(LuaValueTest, ContainerPushes)
{
    pushAs("v", std::vector<int>{10, 20, 30});
    // The length 3 plus the first element 10 plus the last element 30; indexes start at 1 on the
    // script side.
    EXPECT_EQ(eval<int>("#v + v[1] + v[3]"), 43);
    pushAs("d", std::deque<std::string>{"a", "b"});
    pushAs("l", std::list<std::string>{"c"});
    EXPECT_EQ(eval<std::string>("d[1] .. d[2] .. l[1]"), "abc");
    pushAs("m", std::map<std::string, uint32_t>{{"one", 1}, {"two", 2}});
    EXPECT_EQ(eval<int>("m.one + m.two"), 3);
    pushAs("h", absl::flat_hash_map<int, std::string>{{5, "five"}});
    EXPECT_EQ(eval<std::string>("h[5]"), "five");
    pushAs("u", std::unordered_map<std::string, std::string>{{"k", "v"}});
    EXPECT_EQ(eval<std::string>("u.k"), "v");
    pushAs("t", std::tuple<uint16_t, std::string, uint8_t>{7, "x", 9});
    // The leading 3 is the length: a tuple becomes an array with one index for each element.
    EXPECT_EQ(eval<std::string>("#t .. t[1] .. t[2] .. t[3]"), "37x9");
    pushAs("vt", std::vector<std::tuple<uint8_t, uint16_t>>{{1, 2}, {3, 4}});
    EXPECT_EQ(eval<int>("vt[2][1] * vt[2][2]"), 12);
    pushAs("nested", std::vector<std::vector<uint16_t>>{{1}, {2, 3}});
    EXPECT_EQ(eval<int>("nested[2][2]"), 3);

    // Empty object pointers leave their index empty; a key without a script form drops
    // its pair.
    pushAs("objs", std::vector<TestThingPtr>{std::make_shared<TestThing>(1), nullptr, std::make_shared<TestThing>(3)});
    // The third object keeps index 3. A push preserves positions, whereas a cast closes the gap
    // left by a refused element.
    EXPECT_TRUE(eval<bool>("objs[1]:getId() == 1 and objs[2] == nil and objs[3]:getId() == 3"));
    // Lua raises an error when nil is used as a key in a store, so the pair with the empty pointer
    // has to be left out. The sum below is 2 and not 3.
    pushAs("keyed", std::map<TestThingPtr, int>{{nullptr, 1}, {std::make_shared<TestThing>(2), 2}});
    EXPECT_EQ(eval<int>("(function() local n = 0 for k, v in pairs(keyed) do n = n + v end return n end)()"), 2);
}

TEST_F(LuaValueTest, ObjectRule)
{
    auto item = std::make_shared<TestItem>(4);
    pushAs("item", item);
    run("return item");
    std::shared_ptr<TestOther> other;
    // An object of an unrelated class is accepted but gives a null pointer, so a successful cast
    // still calls for a null check.
    EXPECT_TRUE(luavalue_cast(-1, other));
    EXPECT_EQ(other, nullptr);
    TestThingPtr thing;
    EXPECT_TRUE(luavalue_cast(-1, thing));
    EXPECT_EQ(thing, item);
    LuaObjectPtr base;
    EXPECT_TRUE(luavalue_cast(-1, base));
    EXPECT_EQ(base, item);
    g_lua.pop();

    // Values that are neither nil nor userdata are refused outright, unlike an object of the wrong
    // class.
    EXPECT_FALSE(cast<TestItemPtr>("5"));
    EXPECT_FALSE(cast<TestItemPtr>("{}"));
    EXPECT_FALSE(cast<TestItemPtr>("'x'"));
    // An optional equals a plain value only when it holds one, so this proves that nil was
    // accepted and gave a null pointer.
    EXPECT_EQ(cast<TestItemPtr>("nil"), TestItemPtr());
    // Foreign userdata reads like an object of another class.
    EXPECT_EQ(cast<TestItemPtr>("io.stdout"), TestItemPtr());

    pushAs("empty", TestThingPtr());
    EXPECT_TRUE(eval<bool>("empty == nil"));
}

TEST_F(LuaValueTest, PopValueRefusalNamesTypesAndKeepsTheValue)
{
    g_lua.pushInteger(5);
    try {
        g_lua.popValue<TestThingPtr>();
        FAIL();
    } catch (const LuaBadValueCastException& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check. The traceback after it varies and is not compared.
        EXPECT_EQ(what.rfind("LUA ERROR: attempt to cast a 'number' lua value to 'class std::shared_ptr<class TestThing>'\n"
                             "stack traceback:",
                             0),
                  0u)
            << what;
    }
    // The value leaves the stack only after a successful cast. A caller that catches the exception
    // therefore has to pop it.
    ASSERT_EQ(g_lua.getTop(), 1);
    EXPECT_EQ(g_lua.toInteger(-1), 5);
    g_lua.pop();

    try {
        // The stack is empty here, so the message names the type as 'no value' instead of failing
        // to describe it.
        g_lua.popValue<std::function<void()>>();
        FAIL();
    } catch (const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("attempt to cast a 'no value' lua value to "
                                             "'class std::function<void __cdecl(void)>'"),
                  std::string::npos)
            << e.what();
    }
    g_lua.pushBoolean(true);
    EXPECT_THROW(g_lua.popValue<std::vector<uint16_t>>(), LuaBadValueCastException);
    EXPECT_EQ(g_lua.getTop(), 1);
}

TEST_F(LuaValueTest, LuaExceptionEmptiesOnlyTheCurrentNativeFrame)
{
    // Starts at -1, so the 0 expected later proves that the handler ran.
    int seenTop = -1;
    g_lua.bindGlobalFunction("failInside", [&seenTop](int, int, int) {
        try {
            g_lua.pushInteger(99);
            // Creating the exception clears the stack of the running native function, including
            // the 99 pushed just before.
            throw LuaException("inside", 0);
        } catch (const LuaException&) {
            seenTop = g_lua.getTop();
        }
    });
    // a and b live in the frame of the calling script. They have to survive, and are popped below
    // in reverse order.
    run("local a, b = 'keep', 'these' failInside(1, 2, 3) return a, b");
    EXPECT_EQ(seenTop, 0);
    EXPECT_EQ(g_lua.popString(), "these");
    EXPECT_EQ(g_lua.popString(), "keep");
}

// The unique flag decides the place in the parent's table: a unique node goes under its tag,
// others are numbered in order.
QXMLNodePtr makeNode(const std::string& tag, const std::string& value, bool unique)
{
    auto node = QXMLNode::create();
    node->setTag(tag);
    node->setValue(value);
    node->setUnique(unique);
    return node;
}

TEST_F(LuaValueTest, QxmlNodePush)
{
    auto root = QXMLNode::create();
    root->addChild(makeNode("", "a", false));
    root->addChild(makeNode("", "b", false));
    root->addChild(makeNode("k", "v", true));
    auto empty = QXMLNode::create();
    empty->addChild(QXMLNode::create()); // no value, no children: pushes nil and is dropped
    root->addChild(makeNode("", "", false));
    pushAs("t", root);
    // The length is 2 because the child with neither value nor children pushes nothing and takes
    // no index.
    EXPECT_EQ(eval<std::string>("#t .. t[1] .. t[2] .. t.k"), "2abv");

    struct Case
    {
        const char* value;
        const char* expected; // the script's tostring of the value and its type
    };
    // A leading minus is allowed and reading stops at the next one, so -5-5 gives -5 and a lone
    // minus gives 0. 1-2 does not start with a minus and stays text. Numbers beyond the int range
    // end at 2147483647, and booleans are recognised in lower case only.
    const Case cases[] = {{"-12", "-12 number"}, {"1-2", "1-2 string"},   {"3.5", "3.5 number"},
                          {"True", "True string"}, {"true", "true boolean"}, {"false", "false boolean"},
                          {"-5-5", "-5 number"},  {"-", "0 number"},       {"007", "7 number"},
                          {"99999999999", "2147483647 number"}};
    for (const auto& c : cases) {
        pushAs("v", makeNode("x", c.value, true));
        EXPECT_EQ(eval<std::string>("tostring(v) .. ' ' .. type(v)"), c.expected) << c.value;
    }

    pushAs("none", empty);
    EXPECT_TRUE(eval<bool>("none == nil"));
    pushAs("null", QXMLNodePtr());
    EXPECT_TRUE(eval<bool>("null == nil"));
    auto nullChild = QXMLNode::create();
    // The child has a value but is marked null, so it is left out. Its parent then has nothing to
    // show and becomes nil itself.
    auto hidden = makeNode("h", "1", true);
    hidden->setNull(true);
    nullChild->addChild(hidden);
    pushAs("hiddenOnly", nullChild);
    EXPECT_TRUE(eval<bool>("hiddenOnly == nil"));
}

TEST_F(LuaValueTest, QxmlNodeCast)
{
    // Covers the kinds of key: text is used as the tag, 7 becomes the tag "7", and true has no
    // text form, so its value becomes the node's own.
    run("return {name = 'x', count = 3, flag = true, list = {'a', 'b'}, [7] = 'seven', [true] = 'own value'}");
    const int top = g_lua.getTop();
    QXMLNodePtr node;
    ASSERT_TRUE(luavalue_cast(-1, node));
    EXPECT_EQ(g_lua.getTop(), top);
    g_lua.pop();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isUnique());
    EXPECT_EQ(node->tag(), "");
    EXPECT_EQ(node->rawValue(), "own value");
    EXPECT_EQ(node->at("name")->rawValue(), "x");
    EXPECT_EQ(node->at("count")->rawValue(), "3");
    EXPECT_EQ(node->at("flag")->rawValue(), "true");
    EXPECT_EQ(node->at("7")->rawValue(), "seven");
    const auto list = node->at("list");
    EXPECT_TRUE(list->isUnique());
    ASSERT_EQ(list->children().size(), 2u);
    // The elements of a list are tagged with their index as text, starting at 1.
    EXPECT_EQ(list->children()[0]->tag(), "1");

    // A nested table under a key without a text form becomes a list child.
    run("return {[true] = {a = 1}}");
    // Reuses the node variable; the checks below show that nothing of the earlier result remains.
    ASSERT_TRUE(luavalue_cast(-1, node));
    g_lua.pop();
    ASSERT_EQ(node->children().size(), 1u);
    EXPECT_EQ(node->children()[0]->tag(), "");
    EXPECT_FALSE(node->children()[0]->isUnique());
    EXPECT_EQ(node->children()[0]->at("a")->rawValue(), "1");

    EXPECT_FALSE(cast<QXMLNodePtr>("'text'"));
    EXPECT_FALSE(cast<QXMLNodePtr>("nil"));
}

TEST_F(LuaValueTest, QxmlCastRefusesTablesThatContainThemselves)
{
    // A walk that did not notice the repeated table would never end. The second case closes the
    // loop through an inner table, so comparing a table with its direct parent would not be
    // enough.
    EXPECT_FALSE(cast<QXMLNodePtr>("(function() local t = {a = 1} t.self = t return t end)()"));
    EXPECT_FALSE(cast<QXMLNodePtr>("(function() local t = {} t.inner = {back = t} return t end)()"));
    // The same table twice is no cycle.
    EXPECT_TRUE(cast<QXMLNodePtr>("(function() local s = {v = 1} return {a = s, b = s} end)()"));
    // Absurd depth is refused, not a stack overflow.
    EXPECT_FALSE(cast<QXMLNodePtr>("(function() local t = {} for i = 1, 100000 do t = {t} end return t end)()"));
    g_lua.bindGlobalFunction("store", [](const QXMLNodePtr&) {});
    // The refused argument becomes a script error that pcall catches. The message is its last
    // result and so lies on top of the stack.
    run("local t = {} t.t = t return pcall(store, t)");
    EXPECT_NE(g_lua.popString().find("attempt to cast a 'table' lua value to 'class std::shared_ptr<class QXMLNode>'"),
              std::string::npos);
}

} // namespace
