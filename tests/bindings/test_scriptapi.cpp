// The whole script API against its inventory (golden/scriptapi.txt): the script state is
// walked after the framework's and the game layer's registrations and compared with the
// file both ways, so a name that is missing, misspelt or left over fails here.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/bindingstest.h"
#include "game/session/client.h"

namespace {

struct ApiEntry
{
    std::string kind; // "function", "table" or "class"
    std::string base;
    bool create = false;
    std::set<std::string> names;
    std::map<std::string, std::string> functions; // name to the function's identity, as walked
};

using ApiModel = std::map<std::string, ApiEntry>;

struct Golden
{
    ApiModel model;                           // both registrations merged
    std::map<std::string, ApiModel> sections; // per registration
    std::map<std::string, size_t> bindings;   // per registration, duplicates counted
    std::map<std::string, size_t> distinct;   // per registration, names per table or class
};

Golden readGolden()
{
    std::ifstream in(VELMORA_SCRIPT_API_GOLDEN);
    EXPECT_TRUE(in.good()) << VELMORA_SCRIPT_API_GOLDEN;
    Golden golden;
    std::string line, section;
    ApiEntry* current = nullptr;
    ApiEntry* currentInSection = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        if (line[0] == ' ') {
            for (std::string name; words >> name;) {
                ++golden.bindings[section];
                if (currentInSection->names.insert(name).second)
                    ++golden.distinct[section];
                current->names.insert(name);
            }
            continue;
        }
        std::string kind, name, word;
        words >> kind >> name;
        ApiEntry entry{kind, {}, false, {}, {}};
        bool extends = false;
        while (words >> word) {
            if (word == ":")
                words >> entry.base;
            else if (word == "create")
                entry.create = true;
            else if (word == "+")
                extends = true;
        }
        if (entry.create) {
            ++golden.bindings[section];
            ++golden.distinct[section];
        }
        if (kind == "function") {
            ++golden.bindings[section];
            ++golden.distinct[section];
        }
        EXPECT_EQ(golden.sections[section].count(name), 0u) << name << " listed twice";
        EXPECT_EQ(extends, golden.model.count(name) == 1) << name;
        currentInSection = &(golden.sections[section][name] = entry);
        current = extends ? &golden.model[name] : &(golden.model[name] = entry);
    }
    return golden;
}

// The walk runs in the script state itself and describes every global as lines:
// "function <name>", "table <name>", "class <name> <base>" and "name <owner> <name> <id>"
// (the id tells one function value from another).
const char* const WalkScript = R"lua(
    local out = {}
    for key, value in pairs(_G) do
        if type(key) == 'string' and value ~= _G then
            if type(value) == 'function' then
                out[#out + 1] = 'function ' .. key
            elseif type(value) == 'table' and key:sub(-3) ~= '_mt' and key:sub(-13) ~= '_fieldmethods' then
                local isClass = rawget(value, '__name') == key and type(rawget(_G, key .. '_mt')) == 'table'
                if isClass then
                    out[#out + 1] = 'class ' .. key .. ' ' .. tostring(rawget(value, '__baseName'))
                    for field, v in pairs(rawget(_G, key .. '_fieldmethods')) do
                        if type(v) == 'function' then out[#out + 1] = 'fieldmethod ' .. key .. ' ' .. tostring(field) end
                    end
                else
                    out[#out + 1] = 'table ' .. key
                end
                for field, v in pairs(value) do
                    if type(field) == 'string' and type(v) == 'function' then
                        out[#out + 1] = 'name ' .. key .. ' ' .. field .. ' ' .. tostring(v):gsub(' ', '')
                    end
                end
            end
        end
    end
    return table.concat(out, '\n')
)lua";

class ScriptApiInventory : public LuaTest
{
protected:
    ApiModel walk()
    {
        std::istringstream lines(eval<std::string>("(function() " + std::string(WalkScript) + " end)()"));
        ApiModel model;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, owner, extra, id;
            words >> kind >> owner >> extra >> id;
            if (kind == "name") {
                model[owner].names.insert(extra);
                model[owner].functions[extra] = id;
            }
            else if (kind == "fieldmethod")
                ADD_FAILURE() << owner << "_fieldmethods holds " << extra;
            else {
                model[owner].kind = kind;
                model[owner].base = extra;
            }
        }
        for (auto& [name, entry] : model)
            entry.create = entry.kind == "class" && entry.names.erase("create") == 1;
        return model;
    }

    // What a registration added: new globals whole, and the names of older tables that
    // are new or hold another function than before (a replaced binding shows as extra).
    static ApiModel added(const ApiModel& before, const ApiModel& after)
    {
        ApiModel diff;
        for (const auto& [name, entry] : after) {
            const auto old = before.find(name);
            if (old == before.end()) {
                diff[name] = entry;
                continue;
            }
            ApiEntry grown{entry.kind, {}, false, {}, {}};
            for (const std::string& member : entry.names) {
                const auto was = old->second.functions.find(member);
                if (was == old->second.functions.end() || was->second != entry.functions.at(member))
                    grown.names.insert(member);
            }
            if (!grown.names.empty())
                diff[name] = grown;
        }
        return diff;
    }

    static void expectSame(const ApiModel& expected, const ApiModel& actual, const std::string& what)
    {
        for (const auto& [name, want] : expected) {
            const auto found = actual.find(name);
            if (found == actual.end()) {
                ADD_FAILURE() << what << ": missing " << want.kind << " " << name;
                continue;
            }
            const ApiEntry& got = found->second;
            EXPECT_EQ(got.kind, want.kind) << what << ": " << name;
            if (want.kind == "class") {
                EXPECT_EQ(got.base, want.base) << what << ": base of " << name;
                EXPECT_EQ(got.create, want.create) << what << ": create of " << name;
            }
            for (const std::string& member : want.names)
                EXPECT_TRUE(got.names.contains(member)) << what << ": missing " << name << "." << member;
            for (const std::string& member : got.names)
                EXPECT_TRUE(want.names.contains(member)) << what << ": extra " << name << "." << member;
        }
        for (const auto& [name, got] : actual)
            EXPECT_TRUE(expected.contains(name)) << what << ": extra " << got.kind << " " << name;
    }
};

TEST_F(ScriptApiInventory, EachRegistrationAddsExactlyTheInventory)
{
    const Golden golden = readGolden();
    const ApiModel bare = walk();
    struct Registrar : Application
    {
        static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
    };
    (g_app.*Registrar::entry())();
    const ApiModel framework = walk();
    Client::registerLuaFunctions();
    const ApiModel client = walk();

    expectSame(golden.sections.at("framework"), added(bare, framework), "framework");
    expectSame(golden.sections.at("client"), added(framework, client), "client");
}

TEST_F(ScriptApiInventory, EveryCreateMakesANewObjectOfItsClass)
{
    struct Registrar : Application
    {
        static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
    };
    (g_app.*Registrar::entry())();
    Client::registerLuaFunctions();
    int creates = 0;
    for (const auto& [name, entry] : readGolden().model) {
        if (!entry.create)
            continue;
        ++creates;
        if (name == "AttachedEffect") {
            // Needs a registered thing type: id 0 is refused with nil.
            EXPECT_TRUE(eval<bool>("AttachedEffect.create() == nil"));
            EXPECT_EQ(countLogs("AttachedEffectManager::getInstance(0, 0): invalid thing with id or category.",
                                Fw::LogError),
                      1);
            continue;
        }
        // No arguments: a layout gets no parent, an item id 0, a server any free port.
        run("a, b = " + name + ".create(), " + name + ".create()");
        EXPECT_EQ(eval<std::string>("a:getClassName()"), name);
        EXPECT_TRUE(eval<bool>("rawequal(a, b) == false and a ~= b")) << name << ": two calls, two objects";
        if (name == "Server")
            run("a:close() b:close()");
        run("a, b = nil, nil");
    }
    EXPECT_EQ(creates, 15 + 17);
    EXPECT_TRUE(eval<bool>("UIItem.create():getItem() == nil"));
}

TEST_F(ScriptApiInventory, InventoryHoldsTheDocumentedCounts)
{
    const Golden golden = readGolden();
    // 13 global functions, 303 table functions, 557 members and 15 creates, the three
    // counts of waiting events and draw-pool objects a long session is watched by, and
    // the count of frames drawn that shows a still screen skipping them.
    EXPECT_EQ(golden.bindings.at("framework"), 892u);
    EXPECT_EQ(golden.distinct.at("framework"), 892u);
    // Two names of Tile are bound twice with one operation each; Player has its own
    // getVocation beside the creature's. One more: the count of live tiles.
    EXPECT_EQ(golden.bindings.at("client"), 931u);
    EXPECT_EQ(golden.distinct.at("client"), 929u);

    std::map<std::string, size_t> kinds;
    std::map<std::string, std::map<std::string, size_t>> perSection;
    for (const auto& [section, model] : golden.sections)
        for (const auto& [name, entry] : model) {
            ++perSection[section][entry.kind];
            if (entry.kind == "class")
                ++kinds["class"];
        }
    EXPECT_EQ(kinds["class"], 56u);
    EXPECT_EQ(perSection["framework"]["function"], 13u);
    EXPECT_EQ(perSection["framework"]["table"], 23u);
    EXPECT_EQ(perSection["framework"]["class"], 28u);
    EXPECT_EQ(perSection["client"]["function"], 5u);
    EXPECT_EQ(perSection["client"]["table"], 12u) << "11 tables and g_sounds";
    EXPECT_EQ(perSection["client"]["class"], 28u);

    // Each table or class against the count its family states (members plus create).
    const std::map<std::string, size_t> documented = {
        {"g_platform", 22}, {"g_app", 42}, {"g_crypt", 10}, {"g_clock", 5}, {"g_configs", 7}, {"g_logger", 11},
        {"g_http", 10}, {"g_modules", 11}, {"g_dispatcher", 10}, {"g_resources", 41}, {"g_stats", 11},
        {"g_proxy", 7}, {"g_window", 40}, {"g_mouse", 9}, {"g_graphics", 4}, {"g_atlas", 2}, {"g_textures", 3},
        {"g_ui", 17}, {"g_html", 5}, {"g_fonts", 4}, {"g_particles", 3}, {"g_shaders", 12},
        {"g_sounds", 22}, // 21 of the framework and getDebugSnapshot
        {"LoginHttp", 2}, {"Config", 14}, {"Module", 16}, {"Event", 4}, {"ScheduledEvent", 6}, {"UIWidget", 351},
        {"UILayout", 16}, {"UIBoxLayout", 2}, {"UIVerticalLayout", 3}, {"UIHorizontalLayout", 2},
        {"UIGridLayout", 13}, {"UIAnchorLayout", 4}, {"UITextEdit", 47}, {"UIQrCode", 5}, {"ShaderProgram", 0},
        {"PainterShaderProgram", 1}, {"ParticleEffectType", 3}, {"UIParticles", 4}, {"Server", 4},
        {"Connection", 1}, {"Protocol", 15}, {"InputMessage", 18}, {"OutputMessage", 16}, {"SoundSource", 14},
        {"CombinedSoundSource", 0}, {"StreamSoundSource", 0}, {"SoundEffect", 1}, {"SoundChannel", 10},
        {"g_things", 16}, {"g_sprites", 5}, {"g_spriteAppearances", 2}, {"g_map", 36}, {"g_minimap", 5},
        {"g_satelliteMap", 6}, {"g_game", 198}, {"g_gameConfig", 12}, {"g_client", 6}, {"g_attachedEffects", 5},
        {"g_paperdolls", 4}, {"ProtocolGame", 2}, {"Container", 14}, {"AttachableObject", 14}, {"Thing", 57},
        {"Creature", 68}, {"ThingType", 88}, {"Item", 31}, {"Effect", 4}, {"Missile", 3}, {"AttachedEffect", 33},
        {"Paperdoll", 35}, {"StaticText", 6}, {"AnimatedText", 3}, {"Player", 1}, {"Npc", 0}, {"Monster", 0},
        {"LocalPlayer", 62}, {"Tile", 38}, {"UIItem", 21}, {"UIEffect", 10}, {"UIMissile", 12}, {"UISprite", 6},
        {"UICreature", 10}, {"UIMap", 57}, {"UIMinimap", 26}, {"UIProgressRect", 12}, {"UIGraph", 15},
        {"UIMapAnchorLayout", 0}};
    std::map<std::string, size_t> counts;
    for (const auto& [name, entry] : golden.model)
        if (entry.kind != "function")
            counts[name] = entry.names.size() + (entry.create ? 1 : 0);
    EXPECT_EQ(counts, documented);
}

} // namespace
