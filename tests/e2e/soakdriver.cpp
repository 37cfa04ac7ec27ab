/*
 * Generates the Lua that makes the client play and turns the count lines it prints into readings,
 * a table and a verdict on growth. The script is one function ticking every 100 ms through named
 * stages, and it reads its timings from the SOAK table that driverScript writes ahead of it.
 * parseReadings takes the output piece by piece, each call starting where the previous one
 * stopped. addProcessFigures then has to complete a reading before growthVerdict sees it, because
 * the verdict looks names up with at(), which throws on a missing one, while seriesTable prints -1
 * instead.
 */
#include "e2e/soakdriver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace soak {

namespace {

// One cycle event ticks the whole script: a function the dispatcher holds for good,
// so the script keeps no growing list of scheduled functions.
const char* const Driver = R"(
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
local Slot = 6
local Lap = { 1, 1, 2, 2, 3, 3, 0, 0 } -- east, east, south, south, west, west, north, north
Soak = { started = g_clock.millis(), cycle = 0, stage = 'start', samples = 0, lines = 0 }

local function counts()
  -- Compiled traces count as script memory until the JIT's own limit flushes them:
  -- they are dropped first, so what is measured is the scripts' data.
  if jit then jit.flush() end
  collectgarbage('collect')
  collectgarbage('collect')
  local info = g_stats.getWidgetsInfo(0, false)
  local live = {}
  for line in info:gmatch('[^\n]+') do
    local n = line:match('^(%-?%d+)|')
    if not n then break end
    live[#live + 1] = tonumber(n)
  end
  return string.format('lua=%d widgets=%d textures=%d creatures=%d things=%d tiles=%d drawobjects=%d events=%d scheduled=%d',
                       math.floor(collectgarbage('count')), live[1] or -1, live[2] or -1, live[3] or -1, live[4] or -1,
                       g_map.getLiveTileCount(), g_atlas.getObjectCount(), g_dispatcher.getEventCount(),
                       g_dispatcher.getScheduledEventCount())
end

local numbers = {}
local function report(kind, now)
  numbers[kind] = (numbers[kind] or 0) + 1
  say(string.format('soak %s %d t=%d %s', kind, numbers[kind], now, counts()))
end

local function signIn()
  EnterGame.show()
  w('portField'):setText(tostring(HTTP_PORT))
  w('emailField'):setText(ACCOUNT)
  w('passwordField'):setText(PASSWORD)
  w('loginButton'):onClick({x = 0, y = 0})
end

-- The item moves: into the slot from a square around the player, or from the slot
-- onto the player's square.
local function moveItem()
  local player = g_game.getLocalPlayer()
  local at = player and player:getPosition()
  if not at then return end
  local held = player:getInventoryItem(Slot)
  if held then
    g_game.move(held, at, held:getCount())
    return
  end
  for dx = -1, 1 do
    for dy = -1, 1 do
      local tile = g_map.getTile({x = at.x + dx, y = at.y + dy, z = at.z})
      local thing = tile and tile:getTopMoveThing()
      if thing and thing:isItem() and not thing:isGround() and not thing:isNotMoveable() then
        g_game.move(thing, {x = 65535, y = Slot, z = 0}, thing:getCount())
        return
      end
    end
  end
end

local function toggleWindow()
  if Soak.window then
    Soak.window:destroy()
    Soak.window = nil
  else
    Soak.window = g_ui.displayUI('/ui/start')
  end
end

local session = {}
local function startSession(now)
  session = { start = now, step = 0, nextStep = now, nextChat = now + 500, nextItem = now + 1000,
              nextWindow = now + 1500 }
end

local function play(now)
  local player = g_game.getLocalPlayer()
  if now >= session.nextChat then
    Soak.lines = Soak.lines + 1
    g_game.talk('soak line ' .. Soak.lines)
    session.nextChat = now + SOAK.chatMs
  end
  if now >= session.nextItem then
    moveItem()
    session.nextItem = now + SOAK.itemMs
  end
  if now >= session.nextWindow then
    toggleWindow()
    session.nextWindow = now + SOAK.windowMs
  end
  local lapDone = session.step > 0 and session.step % #Lap == 0
  if now - session.start >= SOAK.playMs and lapDone and not player:isWalking() and not Soak.window then
    return true
  end
  if now >= session.nextStep and not player:isWalking() then
    if g_game.walk(Lap[session.step % #Lap + 1]) then session.step = session.step + 1 end
    session.nextStep = now + SOAK.stepMs
  end
  return false
end

local nextSample = 0
local settleUntil = 0
function Soak.tick()
  local now = g_clock.millis() - Soak.started
  if now >= nextSample then
    Soak.samples = Soak.samples + 1
    report('sample', now)
    nextSample = nextSample + SOAK.sampleMs
  end
  local stage = Soak.stage
  if stage == 'start' then
    w('playButton'):onClick({x = 0, y = 0})
    signIn()
    Soak.stage = 'list'
  elseif stage == 'list' then
    if CharacterList.isVisible() and w('character1') then
      CharacterList.enter(1)
      Soak.stage = 'entering'
    end
  elseif stage == 'entering' then
    if g_game.isOnline() and g_game.getLocalPlayer() and g_game.getLocalPlayer():getPosition() then
      startSession(now)
      Soak.stage = 'playing'
    end
  elseif stage == 'playing' then
    if not g_game.isOnline() then
      say('soak FAIL left the game unasked at ' .. now)
      g_app.exit()
      Soak.stage = 'done'
    elseif play(now) then
      settleUntil = now + 600
      Soak.stage = 'lapEnd'
    end
  elseif stage == 'lapEnd' then
    -- The last answers of the server (the echo of a line, a move) arrive first.
    if now >= settleUntil then
      report('online', now)
      GameInterface.logout()
      Soak.stage = 'leaving'
    end
  elseif stage == 'leaving' then
    if not g_game.isOnline() and CharacterList.isVisible() then
      settleUntil = now + 600
      Soak.stage = 'left'
    end
  elseif stage == 'left' then
    if now >= settleUntil then
      report('offline', now)
      Soak.cycle = Soak.cycle + 1
      if now >= SOAK.seconds * 1000 and Soak.cycle >= SOAK.minimumCycles then
        say(string.format('soak done after %d cycles, %d lines said', Soak.cycle, Soak.lines))
        g_app.exit()
        Soak.stage = 'done'
      elseif Soak.cycle % 2 == 1 then
        -- Back to the login window, and signed in again from there.
        CharacterList.hide()
        signIn()
        Soak.stage = 'list'
      else
        CharacterList.enter(1)
        Soak.stage = 'entering'
      end
    end
  end
end
Soak.event = g_dispatcher.cycleEvent(Soak.tick, 100)
)";

} // namespace

std::string driverScript(const Settings& s)
{
    // Doubled braces come out as single ones in the Lua table. The script is joined on after
    // formatting, since its own braces and percent signs are not meant for fmt. The placeholders
    // are filled by position, so the arguments must keep the order of the names in the text.
    return fmt::format("SOAK = {{ seconds = {}, playMs = {}, sampleMs = {}, stepMs = {}, chatMs = {}, itemMs = {}, "
                       "windowMs = {}, minimumCycles = {} }}\n",
                       s.seconds, s.playMs, s.sampleMs, s.stepMs, s.chatMs, s.itemMs, s.windowMs, s.minimumCycles) +
           Driver;
}

// Appends to `out` without clearing it. Passing the result back as `from`, with the same output
// grown longer, therefore gives each complete line exactly once.
size_t parseReadings(const std::string& output, size_t from, std::vector<Reading>& out)
{
    size_t at = from;
    for (;;) {
        const size_t end = output.find('\n', at);
        // A line without its newline is left for the next call: half of "widgets=120" would
        // otherwise be read as 1 or 12. When the output ends in a newline, the answer is its full
        // length.
        if (end == std::string::npos)
            return at;
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that does not scan the line.
        if (line.rfind("soak ", 0) != 0)
            continue;
        std::istringstream in(line.substr(5));
        Reading reading;
        std::string word;
        // The script's other "soak" lines drop out here. In "soak done after 6 cycles" the word
        // "after" is no number, so the extraction fails before the kind is looked at.
        if (!(in >> reading.kind >> reading.number) ||
            (reading.kind != "sample" && reading.kind != "online" && reading.kind != "offline"))
            continue;
        while (in >> word) {
            const size_t equals = word.find('=');
            if (equals == std::string::npos)
                continue;
            const long value = std::strtol(word.c_str() + equals + 1, nullptr, 10);
            // The comparison covers the whole name before the equals sign, so "t" sets the time
            // while "tiles", "things" and "textures" go into the values.
            if (word.compare(0, equals, "t") == 0)
                reading.millis = value;
            else
                reading.values[word.substr(0, equals)] = value;
        }
        out.push_back(std::move(reading));
    }
}

// Replaces the three /proc values of the reading and leaves its time and script counts alone. The
// figures belong to the moment of this call, not to the moment the line was printed, so it should
// follow the parsing closely.
void addProcessFigures(int pid, Reading& reading)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    long rss = -1, threads = -1;
    std::ifstream status(proc + "/status");
    std::string key;
    // Each pass takes the first word of a status line, colon included, and reads a number only for
    // the two keys wanted.
    while (status >> key) {
        if (key == "VmRSS:")
            status >> rss;
        else if (key == "Threads:")
            status >> threads;
        // Drops the rest of the line, so the next word read is again a key and not a unit or a
        // further value.
        status.ignore(1 << 20, '\n');
    }
    long fds = 0;
    std::error_code error;
    // The error_code forms keep a vanished process or an unreadable directory from throwing. A
    // failed open gives the end iterator and the loop does not run.
    for (std::filesystem::directory_iterator it(proc + "/fd", error), end; !error && it != end; it.increment(error))
        ++fds;
    reading.values["rss"] = rss;
    reading.values["threads"] = threads;
    // A listing that broke off half way would give too low a count, so any error discards it.
    reading.values["fds"] = error ? -1 : fds;
}

// "rss", "threads" and "fds" come from addProcessFigures, the others from the format string of
// counts() in the script. A name added here must be supplied by one of them, or growthVerdict
// throws.
const std::vector<std::string>& countNames()
{
    static const std::vector<std::string> names = {"rss",    "lua",   "threads",     "fds",    "widgets",  "textures",
                                                   "creatures", "things", "tiles", "drawobjects", "events", "scheduled"};
    return names;
}

// Reduces each count to three numbers per kind: the highest of the first third, the highest before
// the tail and the lowest of the tail. With twelve checkpoints the first third is 4, the head 8
// and the tail 4. A count going 0, 0, 1, 1 and so on up to 5, 5 gives 1, 3 and 4, which is growth
// since 4 is above 3 and at least 1 + 2.
std::string growthVerdict(const std::vector<Reading>& readings, bool judgeMemory, bool& enough)
{
    std::string failures;
    enough = true;
    for (const char* kind : {"online", "offline"}) {
        std::vector<const Reading*> points;
        for (const Reading& r : readings)
            if (r.kind == kind)
                points.push_back(&r);
        // Too few points of one kind do not stop the other from being judged, so failures can be
        // reported even when `enough` comes back false.
        if (points.size() < 5) {
            enough = false;
            continue;
        }
        // The last third (at least two) against everything before: a count that only
        // rose to a high-water mark stays level in the tail.
        const size_t tail = std::max<size_t>(2, points.size() / 3);
        // Five points split into 3 and 2, nine into 6 and 3. The minimum of five keeps the head
        // longer than the tail.
        const size_t head = points.size() - tail;
        for (const std::string& name : countNames()) {
            if (name == "rss" && !judgeMemory)
                continue;
            // Sizes, and the draw pools' objects (their spare buffers settle at the
            // busiest frame's need, which a busy machine can reach late), get 2 %.
            const bool size = name == "rss" || name == "lua" || name == "drawobjects";
            // A count that moves by one now and then (an fd a worker holds for a moment,
            // a thread between jobs) can sit one high at both tail checkpoints of a short
            // run. Growth has to show over the run too: the tail at least two above the
            // highest of the first third, which a leak of one every other cycle still is.
            const size_t first = std::max<size_t>(1, points.size() / 3);
            // Each of these is seeded from the first point of its own range, not from this 0,
            // which would distort the lowest value of the tail. As that one is a minimum, a single
            // tail reading back at the old level clears the count.
            long before = 0, after = 0, early = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                const long value = points[i]->values.at(name);
                if (i < first)
                    early = i == 0 ? value : std::max(early, value);
                if (i < head)
                    before = i == 0 ? value : std::max(before, value);
                else
                    after = i == head ? value : std::min(after, value);
            }
            // For sizes only the ratio counts: from 10000, a tail minimum of 10150 passes and
            // 10300 fails. For the others, a rise from a steady 100 to 101 passes, because 102 is
            // needed.
            const bool grew = size ? after > before * 1.02 : after > before && after >= early + 2;
            if (grew)
                failures += fmt::format("{} grew at the {} checkpoints: the last {} all above {} (at least {}{})\n",
                                        name, kind, tail, before, after, size ? ", over 2 %" : "");
        }
    }
    // Resident memory over the samples: after the first minute it may grow by 2 %.
    if (judgeMemory) {
        // Relies on the readings being in order of arrival, as parseReadings appends them: `base`
        // is the first sample from 60000 ms on and `last` the latest. Only these two are compared,
        // so a peak between them does not matter.
        const Reading* base = nullptr;
        const Reading* last = nullptr;
        for (const Reading& r : readings) {
            if (r.kind != "sample" || r.millis < 60000)
                continue;
            if (!base)
                base = &r;
            last = &r;
        }
        // No sample after the first minute, or just one, leaves nothing to compare, which makes
        // the run too short and not a failure.
        if (!base || base == last)
            enough = false;
        else if (last->values.at("rss") > base->values.at("rss") * 1.02)
            failures += fmt::format("resident memory grew from {} kB at t={} ms to {} kB at t={} ms (over 2 %)\n",
                                    base->values.at("rss"), base->millis, last->values.at("rss"), last->millis);
    }
    return failures;
}

// The heading and the rows use the same column widths. The 11 of the counts fits "drawobjects",
// the longest name.
std::string seriesTable(const std::vector<Reading>& readings)
{
    std::string out = fmt::format("{:>8} {:>3} {:>7}", "kind", "n", "t(s)");
    for (const std::string& name : countNames())
        out += fmt::format(" {:>11}", name);
    out += "\n";
    for (const Reading& r : readings) {
        // Milliseconds are shown as seconds with one decimal, so 12345 prints as 12.3.
        out += fmt::format("{:>8} {:>3} {:>7.1f}", r.kind, r.number, r.millis / 1000.0);
        for (const std::string& name : countNames()) {
            const auto it = r.values.find(name);
            out += fmt::format(" {:>11}", it == r.values.end() ? -1 : it->second);
        }
        out += "\n";
    }
    return out;
}

} // namespace soak
