#pragma once
// The busy game screen of the whole-client benchmark, in one place for the client's
// run and the hand-written loops: what the game-server stand-in describes (three
// floors of ground, walls and items, lamps, walking creatures with names, texts
// rising, a console line a second) and what it comes to in quads on the screen.
#include <atomic>
#include <string>

#include "gameserverstandin.h"

namespace busyscene {

constexpr int WindowWidth = 1280;
constexpr int WindowHeight = 720;
// The visible squares of the map and the floors drawn.
constexpr int VisibleWidth = 15;
constexpr int VisibleHeight = 11;
constexpr int Floors = 3;
constexpr int Creatures = 50;
constexpr int LightSources = 10;
// Texts rising over the map at any time (three sent every 100 ms, each shown 1 s).
constexpr int AnimatedTexts = 30;
constexpr int ConsoleLines = 12;

// The quads of one frame of the scene, counted from what it holds, by the size they
// are drawn at on the screen.
struct FrameQuads
{
    int map = 0;       // 32 x 32: the things of the visible squares, outfits, lights
    int bars = 0;      // the creatures' bars (background and fill), a few pixels high
    int interface = 0; // panels, minimap, slots, buttons, console field: beside the map
    int pictures = 0;  // over the whole map panel: the map and the light over it
    int glyphs = 0;    // names, texts over the map, console and interface texts
    int sprites() const { return map + bars + interface + pictures; }
};
FrameQuads frameQuads();

// The work directory: the sample's interface modules and fonts, the scene's
// thing-type and sprite files and an init.lua that logs in to the stand-in at
// `port`, shows the game screen at the window size and says "bench scene ready"
// when the map is in. `vsync` and `maxFps` set the client's pacing; `onGameStart`
// is script run when the game starts, after the scene's own settings.
void writeWorkDir(const std::string& dir, uint16_t port, bool vsync, int maxFps, const std::string& onGameStart = {});

// The server's side: logs the client in, describes the scene, then keeps it busy
// until `stop` is set; with `still` it sends nothing after the scene, so nothing on
// the screen moves once the texts of the login have gone.
void serve(nettest::Peer& peer, const std::atomic<bool>& stop, bool still = false);

} // namespace busyscene
