// The whole-client frame benchmark: the real client on a busy game screen of its
// own (see busyscene.h) at 1280 x 720 under the X server in DISPLAY, against a
// hand-written loop drawing the same quads, on each back end (EGL/OpenGL ES 3 and
// GLX/desktop OpenGL). Each program runs with the frame probe preloaded; after a
// warm-up the benchmark takes the swapped frames, the CPU time of every thread
// (/proc/<pid>/task/*/schedstat, named from comm) and the heap allocations of every
// thread over the measured time, and prints them with the ratios client/loop.
// On a loaded machine --runs=N measures client and loop alternately N times and
// gives the medians; --client=PATH measures another client build in place of this
// tree's (the back end's, so an old and a new build can be set side by side).
//   bench_client [--warmup=S] [--seconds=S] [--runs=N] [--backend=gles|gl|both]
//                [--vsync] [--max-fps=N] [--client=PATH] [--init-lua=CODE] [--keep] [--still]
//                [--slow-ms=MS]
// --still shows the same scene with nothing moving (no steps, texts or console lines
// after it is in) and gives the client's CPU a second and the frames it still draws.
// --slow-ms adds the share of the frames that came more than MS after the one before.
// --init-lua adds script lines to the client's init.lua, run when the game starts
// (e.g. "GameInterface.getMapPanel():setDrawLights(false)" to see what light costs).
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "busyscene.h"
#include "e2e/processstart.h"
#include "probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    double warmup = 5;
    double seconds = 20;
    bool gles = true, gl = true;
    bool vsync = false;
    int maxFps = 0;
    int runs = 1;
    std::string client;
    std::string initLua;
    bool keep = false;
    bool still = false;
    // The share of the frames that came more than this after the one before (0: not given).
    double slowMs = 0;
};

// The programs started, killed when the benchmark itself is interrupted.
std::atomic<pid_t> g_children[2];

void killChildren(int)
{
    for (auto& child : g_children) {
        const pid_t pid = child.load();
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
    ::_exit(130);
}

// A started program with its output collected on a thread of its own.
class Child
{
public:
    Child(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
                environment.emplace_back(*e);
        environment.insert(environment.end(), env.begin(), env.end());
        const StartedProcess started = startWithOutputPipe(args, dir, environment);
        m_pid = started.pid;
        for (auto& child : g_children) {
            pid_t none = 0;
            if (child.compare_exchange_strong(none, m_pid))
                break;
        }
        m_reader = std::thread([this, fd = started.output] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
                std::lock_guard lock(m_mutex);
                m_output.append(buffer, size_t(n));
            }
            ::close(fd);
        });
    }
    ~Child()
    {
        stop();
        m_reader.join();
    }
    int pid() const { return m_pid; }
    std::string output() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }
    // Waits for a line holding `text`; false when the program ended or time ran out.
    bool waitFor(const std::string& text, std::chrono::seconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        // Output already searched is not searched again: a match not found yet must
        // end in bytes still to come, so only the text's length less one is kept back.
        size_t from = 0;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(m_mutex);
                if (m_output.find(text, from) != std::string::npos)
                    return true;
                from = m_output.size() >= text.size() ? m_output.size() - text.size() + 1 : 0;
            }
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                for (auto& child : g_children) {
                    pid_t mine = m_pid;
                    child.compare_exchange_strong(mine, 0);
                }
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stop()
    {
        for (auto& child : g_children) {
            pid_t mine = m_pid;
            child.compare_exchange_strong(mine, 0);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::string m_output;
};

// The probe's counters in a file of their own, mapped here too.
class ProbeFile
{
public:
    ProbeFile()
    {
        char pattern[] = "/tmp/velmora-frameprobe-XXXXXX";
        m_fd = ::mkstemp(pattern);
        m_path = pattern;
        if (m_fd < 0 || ::ftruncate(m_fd, sizeof(frameprobe::Counters)) != 0)
            throw std::runtime_error("cannot make the probe file");
        void* p = ::mmap(nullptr, sizeof(frameprobe::Counters), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("cannot map the probe file");
        m_counters = static_cast<frameprobe::Counters*>(p);
    }
    ~ProbeFile()
    {
        ::munmap(m_counters, sizeof(frameprobe::Counters));
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    std::vector<std::string> environment() const
    {
        return {std::string("LD_PRELOAD=") + VELMORA_FRAMEPROBE_PATH, std::string(frameprobe::FileVariable) + "=" + m_path};
    }
    const frameprobe::Counters& counters() const { return *m_counters; }

private:
    int m_fd = -1;
    std::string m_path;
    frameprobe::Counters* m_counters = nullptr;
};

struct ThreadSample
{
    std::string name;
    uint64_t cpuNs = 0;
    uint64_t allocations = 0;
    uint64_t ownAllocations = 0;
};

struct Snapshot
{
    Clock::time_point at;
    uint64_t frames = 0;
    uint64_t drawCalls = 0;
    uint64_t quads = 0;
    std::vector<uint64_t> intervals;
    std::map<int, ThreadSample> threads;
};

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

Snapshot snapshot(int pid, const frameprobe::Counters& counters)
{
    Snapshot s;
    s.at = Clock::now();
    s.frames = counters.frames.load(std::memory_order_relaxed);
    s.drawCalls = counters.drawCalls.load(std::memory_order_relaxed);
    s.quads = counters.quads.load(std::memory_order_relaxed);
    for (const auto& bucket : counters.swapIntervals)
        s.intervals.push_back(bucket.load(std::memory_order_relaxed));
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        ThreadSample t;
        t.name = tid == pid ? "main" : firstLine(entry.path() / "comm");
        t.cpuNs = std::strtoull(firstLine(entry.path() / "schedstat").c_str(), nullptr, 10);
        s.threads[tid] = t;
    }
    const int used = std::min(counters.usedSlots.load(), frameprobe::Slots);
    for (int i = 0; i < used; ++i) {
        const int tid = counters.threads[i].tid.load(std::memory_order_relaxed);
        const auto it = s.threads.find(tid);
        if (it != s.threads.end()) {
            it->second.allocations = counters.threads[i].allocations.load(std::memory_order_relaxed);
            it->second.ownAllocations = counters.threads[i].ownAllocations.load(std::memory_order_relaxed);
        }
    }
    return s;
}

struct Figures
{
    double seconds = 0;
    uint64_t frames = 0;
    double fps() const { return seconds > 0 ? double(frames) / seconds : 0; }
    double frameMs() const { return frames ? seconds * 1000 / double(frames) : 0; }
    double cpuMsPerFrame = 0;
    double allocationsPerFrame = 0;
    double ownAllocationsPerFrame = 0;
    double drawCallsPerFrame = 0;
    double quadsPerFrame = 0;
    // Swap-to-swap times over the measured stretch, by quarter millisecond.
    std::vector<uint64_t> intervals;
    uint64_t intervalCount() const
    {
        uint64_t n = 0;
        for (uint64_t c : intervals)
            n += c;
        return n;
    }
    // The time below which the given share of the frames came (upper bound of its bucket).
    double intervalQuantileMs(double share) const
    {
        const double wanted = share * double(intervalCount());
        uint64_t seen = 0;
        for (size_t i = 0; i < intervals.size(); ++i) {
            seen += intervals[i];
            if (double(seen) >= wanted && seen > 0)
                return double(i + 1) * frameprobe::IntervalBucketMs;
        }
        return 0;
    }
    // The share of frames that came more than `ms` after the one before.
    double shareOverMs(double ms) const
    {
        uint64_t over = 0;
        for (size_t i = 0; i < intervals.size(); ++i)
            if (double(i) * frameprobe::IntervalBucketMs >= ms)
                over += intervals[i];
        const uint64_t n = intervalCount();
        return n ? double(over) / double(n) : 0;
    }
    struct Thread
    {
        int tid;
        std::string name;
        double cpuMsPerFrame;
        double allocationsPerFrame;
        double ownAllocationsPerFrame;
    };
    std::vector<Thread> threads;
};

Figures measure(Child& child, const ProbeFile& probe, const Options& options)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    const Snapshot a = snapshot(child.pid(), probe.counters());
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const Snapshot b = snapshot(child.pid(), probe.counters());
    Figures f;
    f.seconds = std::chrono::duration<double>(b.at - a.at).count();
    f.frames = b.frames - a.frames;
    const double frames = std::max<double>(1, double(f.frames));
    uint64_t cpu = 0, allocations = 0, own = 0;
    for (const auto& [tid, after] : b.threads) {
        const auto before = a.threads.find(tid);
        const uint64_t cpuNs = after.cpuNs - (before != a.threads.end() ? before->second.cpuNs : 0);
        const uint64_t count = after.allocations - (before != a.threads.end() ? before->second.allocations : 0);
        const uint64_t ownCount =
            after.ownAllocations - (before != a.threads.end() ? before->second.ownAllocations : 0);
        cpu += cpuNs;
        allocations += count;
        own += ownCount;
        f.threads.push_back(
            {tid, after.name, double(cpuNs) / 1e6 / frames, double(count) / frames, double(ownCount) / frames});
    }
    f.cpuMsPerFrame = double(cpu) / 1e6 / frames;
    f.allocationsPerFrame = double(allocations) / frames;
    f.ownAllocationsPerFrame = double(own) / frames;
    f.drawCallsPerFrame = double(b.drawCalls - a.drawCalls) / frames;
    f.quadsPerFrame = double(b.quads - a.quads) / frames;
    for (size_t i = 0; i < b.intervals.size(); ++i)
        f.intervals.push_back(b.intervals[i] - a.intervals[i]);
    return f;
}

void print(const char* title, const Figures& f, int maxFps = 0, double slowMs = 0)
{
    std::printf("%s: %.1f fps, %.2f ms a frame, CPU %.2f ms a frame, %.2f allocations a frame (%.2f of its own "
                "code; %llu frames in %.1f s)\n",
                title, f.fps(), f.frameMs(), f.cpuMsPerFrame, f.allocationsPerFrame, f.ownAllocationsPerFrame,
                static_cast<unsigned long long>(f.frames), f.seconds);
    std::printf("  %.0f quads in %.1f draw calls a frame\n", f.quadsPerFrame, f.drawCallsPerFrame);
    std::printf("  frame to frame: median %.2f ms, 95%% under %.2f ms, 99%% under %.2f ms; %.1f%% over 20 ms, %.1f%% "
                "over 34 ms\n",
                f.intervalQuantileMs(0.5), f.intervalQuantileMs(0.95), f.intervalQuantileMs(0.99),
                100 * f.shareOverMs(20), 100 * f.shareOverMs(34));
    // With a limit: the frames that came later than a share and a quarter after the one before.
    if (maxFps > 0)
        std::printf("  at the limit of %d: %.1f%% of the frames over %.1f ms\n", maxFps,
                    100 * f.shareOverMs(1250.0 / maxFps), 1250.0 / maxFps);
    if (slowMs > 0)
        std::printf("  %.1f%% of the frames over %.2f ms\n", 100 * f.shareOverMs(slowMs), slowMs);
    // Threads one by one where they count; the renderer's own threads in one line.
    double rendererCpu = 0;
    int renderers = 0;
    for (const auto& t : f.threads) {
        if (t.name.rfind("llvmpipe", 0) == 0) {
            rendererCpu += t.cpuMsPerFrame;
            ++renderers;
            continue;
        }
        if (t.cpuMsPerFrame < 0.005 && t.allocationsPerFrame == 0)
            continue;
        std::printf("  thread %-7d %-16s CPU %7.3f ms a frame, %8.2f allocations a frame (%.2f own)\n", t.tid,
                    t.name.c_str(), t.cpuMsPerFrame, t.allocationsPerFrame, t.ownAllocationsPerFrame);
    }
    if (renderers)
        std::printf("  %d llvmpipe threads        CPU %7.3f ms a frame\n", renderers, rendererCpu);
}

std::optional<Figures> runClient(const char* program, const Options& options)
{
    char pattern[] = "/tmp/velmora-benchclient-XXXXXX";
    if (!::mkdtemp(pattern))
        return std::nullopt;
    const std::string dir = pattern;
    std::atomic<bool> stop{false};
    nettest::GameServerStandIn game;
    busyscene::writeWorkDir(dir, game.port(), options.vsync, options.maxFps, options.initLua);
    game.serve([&](nettest::Peer& peer) { busyscene::serve(peer, stop, options.still); });
    ProbeFile probe;
    std::optional<Figures> figures;
    {
        std::vector<std::string> env = probe.environment();
        env.push_back("VELMORA_NO_DIALOGS=1");
        Child client({program, "--user-dir=" + dir + "/user"}, dir, env);
        if (client.waitFor("bench scene ready", std::chrono::seconds(60))) {
            const std::string out = client.output();
            const size_t at = out.find("bench scene ready");
            std::printf("  %s", out.substr(at, out.find('\n', at) + 1 - at).c_str());
            figures = measure(client, probe, options);
        } else {
            std::fprintf(stderr, "the client did not show the scene:\n%s\n", client.output().c_str());
        }
        stop = true;
        client.stop();
    }
    game.join();
    if (options.keep)
        std::printf("  work directory kept: %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return figures;
}

// The loop draws as many quads a frame as the client was measured to draw (when it
// was): the glyphs, bars, interface and pictures as the scene counts them, the rest
// as 32 x 32 things of the map.
std::optional<Figures> runLoop(const char* program, const Options& options, double clientQuads)
{
    busyscene::FrameQuads quads = busyscene::frameQuads();
    if (clientQuads > 0) {
        const int fixed = quads.bars + quads.interface + quads.pictures;
        const int total = static_cast<int>(clientQuads + 0.5);
        quads.glyphs = std::max(0, std::min(quads.glyphs, total - fixed));
        quads.map = std::max(0, total - fixed - quads.glyphs);
        std::printf("  loop: %d quads as the client drew them (%d of the map, %d glyphs)\n", quads.sprites() + quads.glyphs,
                    quads.map, quads.glyphs);
    }
    ProbeFile probe;
    Child loop({program, std::to_string(quads.map), std::to_string(quads.bars), std::to_string(quads.interface),
                std::to_string(quads.pictures), std::to_string(quads.glyphs), options.vsync ? "1" : "0"},
               {}, probe.environment());
    if (!loop.waitFor("loop ready", std::chrono::seconds(30))) {
        std::fprintf(stderr, "the hand-written loop did not start:\n%s\n", loop.output().c_str());
        return std::nullopt;
    }
    return measure(loop, probe, options);
}

// The still scene: what the client costs a second while nothing on the screen moves,
// and how many frames it still draws.
void printStill(const Figures& f)
{
    const double seconds = std::max(1e-9, f.seconds);
    double cpu = 0;
    for (const auto& t : f.threads)
        cpu += t.cpuMsPerFrame * double(std::max<uint64_t>(1, f.frames));
    std::printf("client, nothing moving: %.1f frames drawn a second (%llu in %.1f s), CPU %.1f ms a second (%.1f %% of "
                "a core)\n",
                double(f.frames) / seconds, static_cast<unsigned long long>(f.frames), f.seconds, cpu / seconds,
                cpu / seconds / 10);
    double rendererCpu = 0;
    for (const auto& t : f.threads) {
        const double ms = t.cpuMsPerFrame * double(std::max<uint64_t>(1, f.frames)) / seconds;
        if (t.name.rfind("llvmpipe", 0) == 0) {
            rendererCpu += ms;
            continue;
        }
        if (ms >= 0.05)
            std::printf("  thread %-7d %-16s CPU %7.2f ms a second\n", t.tid, t.name.c_str(), ms);
    }
    std::printf("  llvmpipe threads         CPU %7.2f ms a second\n", rendererCpu);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void compare(const char* backend, const char* client, const char* loop, const Options& options)
{
    const busyscene::FrameQuads quads = busyscene::frameQuads();
    if (!options.client.empty())
        client = options.client.c_str();
    std::printf("== %s: the scene holds %d textured quads (%d of the map, %d bars, %d of the interface, %d over the "
                "panel) and %d glyph quads a frame\n",
                backend, quads.sprites(), quads.map, quads.bars, quads.interface, quads.pictures, quads.glyphs);
    std::printf("  client %s\n", client);
    if (options.still) {
        for (int run = 1; run <= options.runs; ++run) {
            if (options.runs > 1)
                std::printf("-- run %d of %d, load average %s\n", run, options.runs, firstLine("/proc/loadavg").c_str());
            if (const auto c = runClient(client, options))
                printStill(*c);
            std::fflush(stdout);
        }
        return;
    }
    std::vector<double> clientMs, loopMs, clientCpu, loopCpu, clientAllocations, clientOwn, frameRatio, cpuRatio,
        clientOver20, loopOver20;
    for (int run = 1; run <= options.runs; ++run) {
        if (options.runs > 1)
            std::printf("-- run %d of %d, load average %s\n", run, options.runs, firstLine("/proc/loadavg").c_str());
        const auto c = runClient(client, options);
        if (c)
            print("client", *c, options.maxFps, options.slowMs);
        const auto l = runLoop(loop, options, c ? c->quadsPerFrame : 0);
        if (l)
            print("hand-written loop", *l, 0, options.slowMs);
        if (c && l && l->frames && c->frames) {
            std::printf("ratio client/loop: frame time %.2fx (goal 1.3x), CPU a frame %.2fx (goal 1.5x)\n",
                        c->frameMs() / l->frameMs(), c->cpuMsPerFrame / l->cpuMsPerFrame);
            clientMs.push_back(c->frameMs());
            loopMs.push_back(l->frameMs());
            clientCpu.push_back(c->cpuMsPerFrame);
            loopCpu.push_back(l->cpuMsPerFrame);
            clientAllocations.push_back(c->allocationsPerFrame);
            clientOwn.push_back(c->ownAllocationsPerFrame);
            frameRatio.push_back(c->frameMs() / l->frameMs());
            cpuRatio.push_back(c->cpuMsPerFrame / l->cpuMsPerFrame);
            clientOver20.push_back(100 * c->shareOverMs(20));
            loopOver20.push_back(100 * l->shareOverMs(20));
        }
        std::fflush(stdout);
    }
    if (frameRatio.size() > 1)
        std::printf("medians of %zu runs: client %.2f ms a frame (CPU %.2f ms, %.1f allocations, %.1f of its own code), "
                    "loop %.2f ms a frame (CPU %.2f ms); ratio frame time %.2fx, CPU a frame %.2fx; frames over 20 ms: "
                    "client %.1f%%, loop %.1f%%\n",
                    frameRatio.size(), median(clientMs), median(clientCpu), median(clientAllocations), median(clientOwn),
                    median(loopMs), median(loopCpu), median(frameRatio), median(cpuRatio), median(clientOver20),
                    median(loopOver20));
    std::fflush(stdout);
}

double number(const char* arg, const char* prefix)
{
    return std::atof(arg + std::strlen(prefix));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--warmup=", 0) == 0)
            options.warmup = number(argv[i], "--warmup=");
        else if (arg.rfind("--seconds=", 0) == 0)
            options.seconds = number(argv[i], "--seconds=");
        else if (arg == "--backend=gles")
            options.gl = false;
        else if (arg == "--backend=gl")
            options.gles = false;
        else if (arg == "--backend=both")
            options.gles = options.gl = true;
        else if (arg == "--vsync")
            options.vsync = true;
        else if (arg.rfind("--max-fps=", 0) == 0)
            options.maxFps = int(number(argv[i], "--max-fps="));
        else if (arg.rfind("--runs=", 0) == 0)
            options.runs = std::max(1, int(number(argv[i], "--runs=")));
        else if (arg.rfind("--init-lua=", 0) == 0)
            options.initLua = arg.substr(std::strlen("--init-lua="));
        else if (arg.rfind("--client=", 0) == 0)
            options.client = arg.substr(std::strlen("--client="));
        else if (arg == "--keep")
            options.keep = true;
        else if (arg == "--still")
            options.still = true;
        else if (arg.rfind("--slow-ms=", 0) == 0)
            options.slowMs = number(argv[i], "--slow-ms=");
        else {
            std::fprintf(stderr,
                         "usage: %s [--warmup=S] [--seconds=S] [--runs=N] [--backend=gles|gl|both] [--vsync] [--max-fps=N] "
                         "[--client=PATH] [--init-lua=CODE] [--keep] [--still] [--slow-ms=MS]\n",
                         argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, killChildren);
    std::signal(SIGTERM, killChildren);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_client needs an X server (DISPLAY)\n");
        return 2;
    }
    // The client starts in a work directory of its own: a path given relative to
    // here would not be found from there.
    if (!options.client.empty()) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(options.client, error);
        if (error || !std::filesystem::is_regular_file(path, error)) {
            std::fprintf(stderr, "bench_client: no client program at %s\n", options.client.c_str());
            return 2;
        }
        options.client = path.string();
    }
    std::printf("busy game screen %dx%d, warm-up %.0f s, measured %.0f s, %s, max fps %d\n", busyscene::WindowWidth,
                busyscene::WindowHeight, options.warmup, options.seconds, options.vsync ? "vsync" : "no vsync",
                options.maxFps);
    try {
        if (options.gles)
            compare("EGL / OpenGL ES 3", VELMORA_CLIENT_GLES, VELMORA_LOOP_GLES, options);
        if (options.gl)
            compare("GLX / desktop OpenGL", VELMORA_CLIENT_GL, VELMORA_LOOP_GL, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_client: %s\n", e.what());
        return 1;
    }
    return 0;
}
