/*
 * Supplies both ends of a scripted game session: the work directory a client starts from, and the
 * server messages that fill and animate its screen. Squares, creatures and console lines come from
 * small functions of fixed inputs, with no randomness. The server side and the quad count both
 * call them, so a change to the scene reaches both. The sprite, thing-type and item id lists are
 * tied by position and must be changed together. The work directory has to be written before the
 * client starts; the server routine then blocks until it is told to stop.
 */
#include "busyscene.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/gamelogin.h"
#include "e2e/scenewriter.h"

namespace busyscene {

namespace {

using namespace e2ewire;

constexpr int CentreX = 100, CentreY = 100;
constexpr uint32_t PlayerId = 0x10000001;
constexpr uint32_t FirstCreatureId = 0x40000001;

// Item ids from 100, in the order of the thing-type file.
enum : uint16_t { Grass = 100, Stone, Wall, Barrel, Coin, Box, Lamp };

std::string sprites()
{
    // A sprite's id is its place in this list, counted from 1. thingTypes refers to those numbers,
    // so inserting an entry in the middle shifts the pictures of everything after it.
    return spriteFile({
        {{40, 140, 40}},              // 1 grass
        {{120, 120, 130}},            // 2 stone floor
        {{90, 70, 60}, 0, 0, 32, 24}, // 3 wall
        {{140, 90, 40}, 6, 6, 20, 20},   // 4 barrel
        {{240, 220, 30}, 12, 12, 8, 8},  // 5 coin
        {{170, 120, 70}, 2, 14, 14, 14}, // 6 box
        {{255, 140, 0}, 12, 4, 8, 8},    // 7 lamp
        {{40, 80, 230}, 8, 4, 16, 24},   // 8..11 outfits
        {{220, 40, 40}, 8, 4, 16, 24},
        {{230, 230, 230}, 8, 4, 16, 24},
        {{160, 60, 200}, 8, 4, 16, 24},
    });
}

std::string thingTypes()
{
    const wire::Bytes ground{0, 150, 0}; // ground, speed 150
    std::vector<TypeRecord> looks;
    // Makes four looks from sprites 8 to 11, repeating one sprite in all four places of a look.
    // serve picks among them with 1 + id % 4, which stays within 1..4.
    for (uint16_t s = 8; s <= 11; ++s)
        looks.push_back({{}, 1, 1, {s, s, s, s}, 4});
    return thingTypeFile(
        {
            {ground, 1, 1, {1}},
            {ground, 1, 1, {2}},
            {{}, 1, 1, {3}},
            {{}, 1, 1, {4}},
            {{}, 1, 1, {5}},
            {{}, 1, 1, {6}},
            {{21, 6, 0, 215, 0}, 1, 1, {7}}, // light 6, colour 215
        },
        looks);
}

// Gives 0 for floor 7, 1 for floor 6 and 2 for floor 5. Adding it to x and y finds the square
// drawn at the same place on the screen as the ground one.
int floorOffset(int z) { return 7 - z; }

// The lamps: ten squares of the ground floor spread over the view.
bool isLamp(int x, int y, int z)
{
    if (z != 7)
        return false;
    const int dx = x - CentreX, dy = y - CentreY;
    // Five columns times two rows make ten lamps, which has to equal LightSources because
    // frameQuads adds that constant.
    return (dx == -6 || dx == -2 || dx == 2 || dx == 6 || dx == 0) && (dy == -4 || dy == 4);
}

// The floors above leave the squares over the camera open, so all three are drawn.
bool isOpen(int x, int y, int z)
{
    if (z == 7)
        return false;
    const int o = floorOffset(z);
    // The opening is 5 x 5 squares and shifts with the floor: x and y run from 99 to 103 on floor
    // 6 and from 100 to 104 on floor 5.
    return std::abs(x - (CentreX + o)) <= 2 && std::abs(y - (CentreY + o)) <= 2;
}

// Ground, a wall on every third square and two or three items (a lamp among them).
std::vector<uint16_t> squareThings(int x, int y, int z)
{
    // An empty list means nothing at all, not even ground; serve leaves such squares out of the
    // map.
    if (z < 5 || isOpen(x, y, z))
        return {};
    std::vector<uint16_t> things{z == 7 ? Grass : Stone};
    if ((x + y) % 3 == 0)
        things.push_back(Wall);
    // A lamp takes the barrel's place, so lamps don't change how many things a square holds. The
    // camera's square (100, 100) gets grass, barrel, coin and box: 200 % 3 is 2, so no wall, and
    // 800 is even, so a box.
    things.push_back(isLamp(x, y, z) ? Lamp : Barrel);
    things.push_back(Coin);
    if ((x * 7 + y) % 2 == 0)
        things.push_back(Box);
    return things;
}

// The creatures stand in ten columns (not the camera's) on five rows and step
// one square south and back.
struct Walker
{
    uint32_t id;
    int x, y;
    std::string name;
};

std::vector<Walker> walkers()
{
    static const int columns[10] = {93, 94, 95, 96, 97, 98, 99, 101, 102, 103};
    std::vector<Walker> list;
    // Rows are 95, 97, 99, 101 and 103, two apart, so a step south lands on a row where no walker
    // starts. Index 23 stands at (96, 99) as "Creature 24". Skipping column 100 keeps the walkers
    // off the player's square.
    for (int i = 0; i < Creatures; ++i)
        list.push_back({FirstCreatureId + static_cast<uint32_t>(i), columns[i % 10], CentreY - 5 + 2 * (i / 10),
                        "Creature " + std::to_string(i + 1)});
    return list;
}

std::string consoleLine(int n) { return "Server line " + std::to_string(n) + ": the console keeps receiving"; }

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                                        std::filesystem::copy_options::overwrite_existing);
}

// Binary mode matters because the sprite and thing-type files pass through here as strings of raw
// bytes.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

FrameQuads frameQuads()
{
    FrameQuads q;
    // The things of the visible squares of each floor, a floor above drawn one
    // square up and left per floor.
    for (int z = 7; z > 7 - Floors; --z) {
        const int o = floorOffset(z);
        // The odd sizes halve downwards, so both ends are included: 93 to 107 is 15 columns on the
        // ground floor, and 94 to 108 on floor 6.
        for (int x = CentreX - VisibleWidth / 2 + o; x <= CentreX + VisibleWidth / 2 + o; ++x)
            for (int y = CentreY - VisibleHeight / 2 + o; y <= CentreY + VisibleHeight / 2 + o; ++y)
                q.map += static_cast<int>(squareThings(x, y, z).size());
    }
    q.map += 1 + Creatures + LightSources; // the player, the outfits, a light each
    q.bars = 2 * (Creatures + 1);
    q.interface = 30;
    q.pictures = 2;
    // Nine names of 10 characters and 41 of 11 come to 541 glyphs, spaces included.
    for (const Walker& w : walkers())
        q.glyphs += static_cast<int>(w.name.size());
    q.glyphs += 4;                 // the player's name
    q.glyphs += AnimatedTexts * 3; // three-digit numbers
    // Every line is sized with a four-digit number, so lines with shorter numbers come out a few
    // glyphs below this count.
    q.glyphs += ConsoleLines * static_cast<int>(consoleLine(1000).size());
    q.glyphs += 60; // titles and button texts
    return q;
}

void writeWorkDir(const std::string& dir, uint16_t port, bool vsync, int maxFps, const std::string& onGameStart)
{
    const std::filesystem::path root(dir);
    const std::filesystem::path sample(VELMORA_SAMPLE_WORKDIR);
    for (const char* part : {"data", "fonts", "ui", "modules/client_lib", "modules/game_interface"})
        copyTree(sample / part, root / part);
    std::filesystem::copy_file(sample / "config.ini", root / "config.ini",
                               std::filesystem::copy_options::overwrite_existing);
    writeFile(root / "things.dat", thingTypes());
    writeFile(root / "things.spr", sprites());

    // serve passes the same 860 to logIn; the two must be changed together.
    std::string script = loginScript(860, port);
    // These globals go ahead of the fixed script, which reads them as it runs from the top. The
    // flag is spelled out because it has to be a Lua literal.
    script += "BENCH_VSYNC = " + std::string(vsync ? "true" : "false") + "\nBENCH_MAX_FPS = " +
              std::to_string(maxFps) + "\n";
    // The caller's text is pasted in as a function body, so it must be valid Lua statements; an
    // empty string gives a function that does nothing.
    script += "function BenchOnGameStart()\n" + onGameStart + "\nend\n";
    // The handlers are set before loginWorld at the end, so they are in place when the session
    // begins. sayReady tries again every 20 ms until the window is 1280 x 720 and the panel at
    // least 640 wide, and its flag lets the ready line out once.
    script += R"(
local function say(text) print(text) io.stdout:flush() end
assert(g_resources.setupUserWriteDir('benchclient'))
g_ui.importStyle('/ui/styles')
g_resources.addSearchPath(g_resources.getWorkDir() .. 'modules')
g_modules.discoverModules()
g_modules.autoLoadModules(1000)
assert(g_things.loadDat('/things'))
assert(g_sprites.loadSpr('/things'))
g_window.resize({width = 1280, height = 720})
g_window.setVerticalSync(BENCH_VSYNC)
g_app.resetTargetFps()
g_app.setMaxFps(BENCH_MAX_FPS)
function g_game.onConnectionError(message) say('bench failed: connection error ' .. message) g_app.exit() end
connect(g_game, 'onGameStart', function()
  g_app.resetTargetFps()
  g_app.setMaxFps(BENCH_MAX_FPS)
  GameInterface.getMapPanel():setDrawLights(true)
  BenchOnGameStart()
end)
-- Ready once the light has come and the window has its size, with the panel laid
-- out in it: a world light arriving before the resize would measure a small panel.
local ready = false
local function sayReady(light)
  if ready then return end
  local map = GameInterface.getMapPanel()
  local size = g_window.getSize()
  local r = map:getRect()
  if size.width ~= 1280 or size.height ~= 720 or r.width * 2 < size.width then
    g_dispatcher.scheduleEvent(function() sayReady(light) end, 20)
    return
  end
  ready = true
  local d = map:getVisibleDimension()
  say(string.format('bench scene ready: %dx%d squares on a %dx%d panel, light %d',
                    d.width, d.height, r.width, r.height, light.intensity))
end
function g_game.onWorldLightChange(light) sayReady(light) end
g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '')
)";
    writeFile(root / "init.lua", script);
}

void serve(nettest::Peer& peer, const std::atomic<bool>& stop, bool still)
{
    // The login has to come first: it yields the format in which every later message is framed.
    const wire::Format plain = logIn(peer, 860, PlayerId);
    const auto send = [&](const Writer& w) { peer.send(wire::frame(w.data, plain)); };

    std::vector<Walker> list = walkers();
    MapDescription scene;
    for (int z = 7; z >= 5; --z) {
        const int o = floorOffset(z);
        // Describes 18 x 14 squares a floor, a margin around the 15 x 11 visible ones, shifted by
        // the floor's offset.
        for (int x = CentreX - 8 + o; x <= CentreX + 9 + o; ++x)
            for (int y = CentreY - 6 + o; y <= CentreY + 7 + o; ++y) {
                const std::vector<uint16_t> things = squareThings(x, y, z);
                if (things.empty())
                    continue;
                // The writer runs later, inside scene.write, so it holds its own copy of the
                // square's things. The walkers are held by reference, as the list outlives that
                // call.
                scene.squares[{x, y, z}] = [things, x, y, z, &list](Writer& m) {
                    m.u16(things[0]);
                    if (z == 7 && x == CentreX && y == CentreY)
                        creature(m, PlayerId, "Ayla", 1);
                    for (const Walker& w : list)
                        if (z == 7 && w.x == x && w.y == y)
                            creature(m, w.id, w.name, static_cast<uint8_t>(1 + w.id % 4));
                    // Ground went first and the creatures after it; the rest follow from last to
                    // first, stopping before index 0. The camera's square is thus written as
                    // grass, player, box, coin, barrel.
                    for (size_t i = things.size(); i-- > 1;)
                        m.u16(things[i]);
                };
            }
    }
    Writer map;
    map.data = scene.write(CentreX, CentreY);
    send(map);
    // Sent after the map because the client's script takes the light change as its cue to report
    // the scene ready.
    Writer night;
    night.u8(0x82).u8(40).u8(215);
    send(night);
    // Leaves before the console is filled, so a still scene has none of the lines sent below.
    if (still) {
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }

    // The console holds its lines from the start (the frame's quads count them), so
    // a measured stretch sees it as it stays: a new line moves the others up.
    int lines = 0;
    while (lines < ConsoleLines) {
        Writer line;
        line.u8(0xB4).u8(26).str(consoleLine(++lines));
        send(line);
    }

    // Every 20 ms one creature steps (each once a second), every 100 ms three texts
    // rise from squares of the view, every second the console gets a line.
    using namespace std::chrono;
    auto next = steady_clock::now();
    int tick = 0;
    std::vector<bool> south(list.size(), false);
    while (!stop.load()) {
        // The deadline advances from the previous deadline, not from the present time, so late
        // wake-ups don't add up; after a delay the loop runs without sleeping until it has caught
        // up.
        next += milliseconds(20);
        std::this_thread::sleep_until(next);
        ++tick;
        // With 50 walkers and 20 ms ticks a walker's turn comes once a second. Index 1 moves
        // first, since the tick is raised beforehand.
        const size_t who = static_cast<size_t>(tick) % list.size();
        south[who] = !south[who];
        Writer move;
        // The target is worked out from the starting row, which is never changed, so a walker
        // alternates between y and y + 1 and cannot drift.
        move.u8(0x6D).u16(0xFFFF).u32(list[who].id).pos(static_cast<uint16_t>(list[who].x),
                                                          static_cast<uint16_t>(list[who].y + (south[who] ? 1 : 0)), 7);
        send(move);
        if (tick % 5 == 0) {
            for (int k = 0; k < 3; ++k) {
                // At tick 5 the first text has n = 15: it rises from (96, 102) and reads 115. The
                // remainders keep the squares inside the view and the numbers within 100..999, the
                // three digits frameQuads counts.
                const int n = tick * 3 + k;
                Writer text;
                text.u8(0x84)
                    .pos(static_cast<uint16_t>(CentreX - 6 + n % 13), static_cast<uint16_t>(CentreY - 4 + n % 9), 7)
                    .u8(static_cast<uint8_t>(180 + n % 30))
                    .str(std::to_string(100 + n % 900));
                send(text);
            }
        }
        // Numbering carries on from the initial fill, so the first line sent here is 13.
        if (tick % 50 == 0) {
            Writer line;
            line.u8(0xB4).u8(26).str(consoleLine(++lines));
            send(line);
        }
    }
}

} // namespace busyscene
