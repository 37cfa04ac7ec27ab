#pragma once
// A long play session of the real client on the sample work directory against the
// stand-in, with its resources watched. The script appended to the sample's
// init.lua plays in cycles: sign in (every other cycle from the login window, the
// others from the character list), walk a closed lap, say a line every few
// seconds, move an item from the floor into the inventory and back, open and close
// a window of the sample; then log out. Every sample period it prints the counts
// it can read ("soak sample"), and at two fixed points of every cycle, where the
// client should hold the same things each time, it prints them again: at the end
// of a lap just before logging out ("soak online") and on the character list after
// logging out ("soak offline"). Each count line is taken after a full script
// collection, so objects kept only by script garbage do not show as growth. The
// harness reads the process's resident memory, threads and open descriptors from
// /proc as each line arrives.
#include <map>
#include <string>
#include <vector>

namespace soak {

struct Settings
{
    int seconds = 60;        // play at least this long, then log out and exit
    int playMs = 0;          // time in the game per cycle (at least one lap, and the lap in progress ends)
    int sampleMs = 10000;    // period of the count samples
    int stepMs = 700;        // one step of the lap
    int chatMs = 3000;
    int itemMs = 2000;
    int windowMs = 4000;     // a window opens, and closes as long after
    int minimumCycles = 5;   // checkpoints enough for a verdict
};

// The init.lua lines that play; they expect HTTP_PORT, ACCOUNT and PASSWORD.
std::string driverScript(const Settings& settings);

// One count line: its kind ("sample", "online", "offline"), its number, the time
// since the script started (ms) and its values by name, with the /proc values
// ("rss" kB, "threads", "fds") added by the harness.
struct Reading
{
    std::string kind;
    int number = 0;
    long millis = 0;
    std::map<std::string, long> values;
};

// Parses the "soak <kind> <n> t=<ms> name=value ..." lines of the client output,
// from `from` on; answers where parsing stopped (the start of an incomplete line).
size_t parseReadings(const std::string& output, size_t from, std::vector<Reading>& out);

// The /proc figures of a process: resident memory (kB), threads, open descriptors;
// -1 where they cannot be read.
void addProcessFigures(int pid, Reading& reading);

// The names of the counts, in the order the report prints them.
const std::vector<std::string>& countNames();

// The verdict over the checkpoints: for each kind and each count, the last third of
// the checkpoints (at least two) may not all stand above every one before them
// (sizes, "lua" and "rss", and the draw pools' "drawobjects", by 2 %); a count also
// has to stand at least two above the highest of the first third, so one that moves
// by one at random is not taken for growth. Resident memory joins the verdict only when
// `judgeMemory` (a run long enough to time it and no sanitizer); then it may also
// grow by at most 2 % from the first sample after a minute to the last. Answers a
// text with one line for each failure; empty when nothing grew. `enough` is false
// when fewer than five checkpoints of a kind came.
std::string growthVerdict(const std::vector<Reading>& readings, bool judgeMemory, bool& enough);

// The series as a table, one line a reading.
std::string seriesTable(const std::vector<Reading>& readings);

} // namespace soak
