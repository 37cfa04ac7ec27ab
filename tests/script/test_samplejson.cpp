// The JSON reader of the sample modules (workdir/modules/client_lib/json.lua), which
// reads what a login service answers: values come back as script values, and any
// malformed text gives nil and a message instead of a script error.
#include <fstream>
#include <sstream>

#include "support/luatest.h"

namespace {

class SampleJson : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        std::ifstream in(std::string(VELMORA_SAMPLE_WORKDIR) + "/modules/client_lib/json.lua");
        std::stringstream code;
        code << in.rdbuf();
        ASSERT_FALSE(code.str().empty());
        run(code.str(), "@json.lua");
    }
};

TEST_F(SampleJson, ReadsTheValuesOfALoginAnswer)
{
    run(R"(
      local v = json.decode([[ {"a": [1, 2.5, -3e2], "b": "x\u00e9\n\"\/", "c": true, "d": null, "e": {}, "f": []} ]])
      return v.a[1] + v.a[2] + v.a[3], v.b, v.c, v.d == nil, next(v.e) == nil, #v.f
    )");
    EXPECT_EQ(g_lua.popValue<int>(), 0);
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(g_lua.popValue<std::string>(), "x\xc3\xa9\n\"/");
    EXPECT_EQ(g_lua.popValue<double>(), -296.5);
}

TEST_F(SampleJson, MalformedTextGivesNilAndAMessage)
{
    const char* const cases[] = {
        "", "{", R"({"a":1)", "[1,2", R"("abc)", R"({"a" 1})", "tru", "[1]x", R"("\q")", R"("\u12")",
        "{1:2}", "[1,]", "-", "nul",
    };
    for (const char* text : cases) {
        g_lua.pushString(text);
        g_lua.setGlobal("text");
        run("local v, message = json.decode(text) return v == nil and type(message) == 'string'");
        EXPECT_TRUE(g_lua.popValue<bool>()) << text;
    }
    // Nesting beyond the reader's depth is refused, not a stack overflow.
    run("local v, message = json.decode(string.rep('[', 100000)) return message");
    EXPECT_NE(g_lua.popValue<std::string>().find("nested too deeply"), std::string::npos);
    run("return select('#', json.decode(42)), json.decode(nil) == nil");
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(g_lua.popValue<int>(), 2);
}

} // namespace
