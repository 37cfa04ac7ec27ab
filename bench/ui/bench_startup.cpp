// From starting the client on the sample work directory to the first frame of its
// start window on the screen, against a bare program (this binary, started again
// with VELMORA_BARE_WINDOW set) that opens an X11 window of the same size with an
// EGL context, clears it to the window's colour and swaps once. Both are timed the
// same way: by watching the X server until the colour shows at the window's centre.
// Goal: the client at most 3 times the bare program. Needs DISPLAY.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; spawn reads the inherited environment through it.
extern char** environ;

namespace {

// The start window's background, seen at the centre of the client's 600 x 480 window.
constexpr unsigned long WindowColour = 0x1d2736;
constexpr int Width = 600, Height = 480;

// Never returns: after its single frame the process waits until timeToFirstFrame kills it.
[[noreturn]] void runBareWindow()
{
    Display* display = XOpenDisplay(nullptr);
    // This runs during static initialisation, so it leaves without exit handlers or static
    // destructors.
    if (!display)
        std::_Exit(2);
    // The background is pixel 0, black, so the mapped window cannot match WindowColour before the
    // swap.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, Width, Height, 0, 0, 0);
    XMapWindow(display, window);
    // Xlib buffers requests; this sends the creation and mapping to the server before EGL uses the
    // window.
    XFlush(display);
    EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    eglInitialize(egl, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_ES_API);
    // Eight bits a channel let the clear colour reach the screen exactly, as the watcher compares
    // it for equality.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    eglChooseConfig(egl, attributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
    EGLSurface surface = eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(window), nullptr);
    eglMakeCurrent(egl, surface, surface, context);
    // Each channel survives the round trip: 0x1d is 29, and 29 / 255 is stored in eight bits as 29
    // again.
    glClearColor(0x1d / 255.0f, 0x27 / 255.0f, 0x36 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(egl, surface);
    // The window has to stay up until the watcher has read it. pause returns after a handled
    // signal, hence the loop.
    for (;;)
        pause();
}

// Runs before the benchmark library's main when this binary is the bare program.
const bool s_bare = [] {
    // Only the variable's presence counts, not its value. A process that gets past this line
    // therefore does not have it set and cannot pass it on to the client by inheritance.
    if (std::getenv("VELMORA_BARE_WINDOW"))
        runBareWindow();
    return false;
}();

std::filesystem::path selfPath() { return std::filesystem::canonical("/proc/self/exe"); }

// Starts `program` in `cwd` with the extra variables added to this process's environment; returns
// its pid, or -1 if it could not be started.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::vector<std::string>& extraEnv)
{
    // The extra entries come first because glibc's getenv returns the first match, so they win
    // over an inherited variable of the same name.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only once `env` is complete, since growing the vector could move its
    // strings. They must stay valid until posix_spawn returns.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes directory before the program is executed, so a relative program path would
    // be looked up from `cwd`.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The pid is unspecified after a failure, so it is set back to -1 for the caller's check.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The root window's direct children at this moment; empty if the query fails.
std::set<Window> topWindows(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::set<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        windows.insert(children, children + count);
        XFree(children);
    }
    return windows;
}

// Seconds from the spawn until a new top-level window shows the colour at its
// centre; negative on a time-out.
double timeToFirstFrame(Display* display, const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::vector<std::string>& env)
{
    // Taken before the spawn, so windows already open are not mistaken for the new program's.
    const std::set<Window> before = topWindows(display);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(program, args, cwd, env);
    if (pid < 0)
        return -1;
    double seconds = -1;
    Window found = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // Once a new window is found it is kept, and later ones are ignored.
        if (!found) {
            for (Window w : topWindows(display))
                if (!before.contains(w))
                    found = w;
        }
        XWindowAttributes attributes{};
        // XGetImage on a window that is not viewable raises an X error, which by default ends the
        // program, so the map state is checked first.
        if (found && XGetWindowAttributes(display, found, &attributes) && attributes.map_state == IsViewable) {
            if (XImage* image = XGetImage(display, found, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes,
                                          ZPixmap)) {
                // Drops bits above the 24 colour bits: 0xff1d2736 becomes 0x1d2736.
                const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
                if (pixel == WindowColour) {
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    break;
                }
            }
        }
        // The pause between looks adds about 2 ms at most to either program's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Reached on success and time-out alike. SIGKILL also ends the bare program's endless wait,
    // and waitpid reaps the process so that none piles up over the runs.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XSync(display, False);
    return seconds;
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    const std::filesystem::path self = selfPath();
    // Two levels up from the binary: /src/build/bench/prog gives /src/build, hence the client in
    // /src/build/bin and the work directory /src/workdir, unless the environment variables name
    // others.
    const std::filesystem::path build = self.parent_path().parent_path();
    const char* clientEnv = std::getenv("VELMORA_CLIENT");
    const std::string client = clientEnv ? clientEnv : (build / "bin" / "velmora_dx_x64").string();
    const char* workEnv = std::getenv("VELMORA_WORKDIR");
    const std::string workDir = workEnv ? workEnv : (build.parent_path() / "workdir").string();
    // The pid keeps benchmark runs at the same time apart. All iterations share this directory, so
    // only the first client start finds it new.
    const std::string userDir = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));

    double clientTotal = 0, bareTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        const double c = timeToFirstFrame(display, client, {"--user-dir=" + userDir}, workDir, {"VELMORA_NO_DIALOGS=1"});
        const double b = timeToFirstFrame(display, self.string(), {}, "/", {"VELMORA_BARE_WINDOW=1"});
        // One time-out discards the pair, so both totals cover the same number of runs.
        if (c < 0 || b < 0) {
            state.SkipWithError("a window never showed its first frame");
            break;
        }
        clientTotal += c;
        bareTotal += b;
        ++runs;
        // Only the client's time becomes the benchmark's reported time; the bare program's appears
        // in the counters.
        state.SetIterationTime(c);
    }
    std::filesystem::remove_all(userDir);
    XCloseDisplay(display);
    // With no complete pair there is nothing to divide by. The ratio is that of the sums: 900 +
    // 1100 ms against 400 + 600 ms gives 2.
    if (runs > 0) {
        state.counters["client_ms"] = clientTotal / runs * 1000;
        state.counters["bare_ms"] = bareTotal / runs * 1000;
        state.counters["ratio"] = clientTotal / bareTotal;
    }
}
// Manual time makes the library use SetIterationTime, leaving out killing and reaping. The count
// is fixed because each iteration starts two processes.
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
