// The script-only global functions, called from scripts as the modules call them.
#include <chrono>

#include "bindings/bindingstest.h"
#include "bindings/scriptfunctions.h"
#include "support/colornotations.h"

using Globals = BindingsTest;

TEST_F(Globals, ParsingNeedsTheWholeTextAndFallsBackToDefaults)
{
    struct Case
    {
        const char* call;
        const char* want;
    };
    const Case cases[] = {
        {"recttostring(torect('10 20 30 40'))", "10 20 30 40"},
        {"recttostring(torect(' 10 20 30 40'))", "10 20 30 40"},
        {"recttostring(torect('10 20 30 40 '))", "0 0 0 0"},
        {"recttostring(torect('10 20 30'))", "0 0 0 0"},
        {"recttostring(torect('1 2 3 4 5'))", "0 0 0 0"},
        {"recttostring(torect(nil))", "0 0 0 0"},
        {"recttostring(torect({}))", "0 0 0 0"},
        {"sizetostring(tosize('abc'))", "-1 -1"},
        {"sizetostring(tosize('3 4'))", "3 4"},
        {"pointtostring(topoint('5 -7'))", "5 -7"},
        {"pointtostring(topoint(true))", "0 0"},
        {"colortostring(tocolor('#ff0000'))", "#ff0000ff"},
        {"colortostring(tocolor('#zz0000'))", "#ffffffff"},
        {"colortostring(tocolor('red '))", "#ffffffff"},
        {"colortostring({r = 255, g = 255, b = 255, a = 255})", "#ffffffff"},
        {"iptostring(16777343)", "127.0.0.1"},
        {"iptostring(nil)", "0.0.0.0"},
        {"tostring(stringtoip('127.0.0.1'))", "16777343"},
        {"tostring(stringtoip('192.168.0.1'))", "16820416"},
        {"tostring(stringtoip('255.255.255.255'))", "4294967295"},
        {"ucwords('  two  words')", "  Two  Words"},
        {"ucwords('hello WORLD foo')", "Hello WORLD Foo"},
        {"ucwords('')", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval<std::string>(c.call), c.want) << c.call;
    EXPECT_EQ(eval<int>("torect('10 20 30 40').height"), 40);
    EXPECT_EQ(eval<int>("tocolor('#ff0000').r"), 255);
}

// Every notation the colour parser accepts comes back the same through the script
// global; a refused one gives opaque white.
TEST_F(Globals, ToColorTakesEveryColourNotation)
{
    const auto viaScript = [this](const char* text) {
        g_lua.pushString(text);
        g_lua.setGlobal("colourText");
        run("local c = tocolor(colourText) return c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a");
        return g_lua.popValue<std::string>();
    };
    for (const auto& c : colornotations::accepted) {
        EXPECT_EQ(viaScript(c.text), fmt::format("{},{},{},{}", c.r, c.g, c.b, c.a)) << c.text;
        // A colour parameter given as text takes the same notations.
        EXPECT_EQ(eval<std::string>("colortostring(colourText)"),
                  fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a))
            << c.text;
    }
    for (const auto& c : colornotations::refused)
        EXPECT_EQ(viaScript(c.text), "255,255,255,255") << '"' << c.text << '"';
}

TEST_F(Globals, BadAddressRaisesAScriptError)
{
    for (const char* text : {"'not an ip'", "''", "nil", "'1.2.3'"}) {
        EXPECT_THROW(run(std::string("stringtoip(") + text + ")"), LuaException) << text;
    }
}

TEST_F(Globals, SubnetListing)
{
    EXPECT_EQ(eval<std::string>("table.concat(listSubnetAddresses(stringtoip('10.0.0.5'), 32), ',')"),
              std::to_string(scriptfn::stringtoip("10.0.0.5")));
    EXPECT_EQ(eval<int>("#listSubnetAddresses(stringtoip('10.0.0.5'), 40)"), 1);
    run("local t = listSubnetAddresses(stringtoip('10.0.0.5'), 30) "
        "for i, a in ipairs(t) do t[i] = iptostring(a) end return table.concat(t, ',')");
    EXPECT_EQ(g_lua.popValue<std::string>(), "10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7");
    run("local t = listSubnetAddresses(stringtoip('10.0.0.254'), 31) "
        "for i, a in ipairs(t) do t[i] = iptostring(a) end return table.concat(t, ',')");
    EXPECT_EQ(g_lua.popValue<std::string>(), "10.0.0.254");
    EXPECT_EQ(eval<int>("#listSubnetAddresses(stringtoip('192.168.1.77'), 24)"), 254);
    // Every address ending in .0 or .255 is dropped, inside the range too.
    EXPECT_EQ(eval<int>("#listSubnetAddresses(stringtoip('10.1.2.3'), 16)"), 256 * 254);
    // Wider subnets would be lists of millions of entries: refused, and the call returns.
    EXPECT_THROW(run("listSubnetAddresses(1, 0)"), LuaException);
}

TEST_F(Globals, RegexMatchRestartsOnTheRemainingText)
{
    EXPECT_EQ(eval<std::string>("(function() local r = regexMatch('a1b22', '([a-z])(\\\\d+)') "
                                "return r[1][1]..r[1][2]..r[1][3]..'|'..r[2][1]..r[2][2]..r[2][3] end)()"),
              "a1a1|b22b22");
    EXPECT_EQ(eval<std::string>("(function() local r = regexMatch('abc', '(x)?b') return #r .. r[1][1] .. '[' .. r[1][2] .. ']' end)()"),
              "1b[]");
    EXPECT_EQ(eval<int>("#regexMatch('aaa', '^a')"), 3);
    EXPECT_EQ(eval<int>("#regexMatch('abc', '')"), 0);
    EXPECT_EQ(eval<int>("#regexMatch('', 'a')"), 0);
    EXPECT_EQ(eval<int>("#regexMatch('abc', '(')"), 0);

    // A match of length zero steps one character on instead of repeating itself.
    const auto joined = [this](const std::string& call) {
        return eval<std::string>("(function() local t = {} for i, m in ipairs(" + call +
                                 ") do t[i] = m[1] end return table.concat(t, ',') end)()");
    };
    // Every position counts once, the end of the text included.
    EXPECT_EQ(joined("regexMatch('abc', 'x*')"), ",,,");
    EXPECT_EQ(joined("regexMatch('aab', 'a*')"), "aa,,");
    EXPECT_EQ(joined("regexMatch('ab', '$')"), "");
    EXPECT_EQ(eval<int>("#regexMatch('ab', '$')"), 1);
    // ECMAScript: "^" and "$" are the ends of the text, "." matches no line break.
    EXPECT_EQ(eval<int>("#regexMatch('x\\ny', '^y')"), 0);
    EXPECT_EQ(eval<int>("#regexMatch('x\\ny', 'x$')"), 0);
    EXPECT_EQ(eval<int>("#regexMatch('a\\nb', 'a.b')"), 0);
    EXPECT_EQ(eval<int>("#regexMatch('a\\nb', 'a\\\\sb')"), 1);
}

TEST_F(Globals, RegexMatchSearchesLongTextsAndBoundsItsWork)
{
    // Texts far longer than a recursive matcher's stack allows: nested groups under
    // a star over 10,000 bytes, and a 200,000-byte text up to the match limit.
    EXPECT_EQ(eval<int>("#regexMatch(string.rep('ab', 5000), '((a|b)|c)*')[1][1]"), 10000);
    EXPECT_EQ(eval<int>("#regexMatch(string.rep('ab', 100000), '(\\\\w+)')[1][2]"), 200000);
    EXPECT_EQ(eval<int>("#regexMatch(string.rep('ab', 100000), 'b')"), scriptfn::RegexMatchLimit);
    // A long expression over a long text: the groups of every match.
    EXPECT_EQ(eval<std::string>("(function() local r = regexMatch(string.rep('word ', 200000), '(w)(o)(r)(d)\\\\s') "
                                "return #r .. r[#r][2] .. r[#r][5] end)()"),
              std::to_string(scriptfn::RegexMatchLimit) + "wd");

    // An expression that backtracks without end on what follows the first match:
    // the search gives up, the match found before it stays.
    EXPECT_EQ(eval<std::string>("(function() local r = regexMatch('b' .. string.rep('a', 28), 'b|(a+)+c') "
                                "return #r .. r[1][1] end)()"),
              "1b");
    EXPECT_EQ(countLogs("regexMatch: stopped after 1 matches"), 1);

    // Every search looks ahead over a megabyte before it matches one byte: the call
    // ends once its time is spent, with the matches found.
    const auto start = std::chrono::steady_clock::now();
    const int found = eval<int>("#regexMatch(string.rep('a', 1048576), '(?=[^q]*q)|(a)')");
    EXPECT_GT(found, 0);
    EXPECT_LT(found, scriptfn::RegexMatchLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(countLogs("the search took longer than"), 1);
}
