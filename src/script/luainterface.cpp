/*
 * Runs the embedded Lua interpreter: it opens and closes the state, loads script files, calls
 * scripts from native code and native code from scripts, and shows shared C++ objects to scripts
 * as userdata. Errors change form at the border: protectedCall turns a Lua error into a
 * LuaException, dispatchCall logs that exception, and luaCallBoundFunction turns a C++ exception
 * back into a Lua error. Class tables made by registerClass feed the index handlers, which look
 * for accessors, then the object's own fields, then class methods. All of this works on the
 * current state L, which native entry points switch for their duration. init must run before
 * scripts are loaded or classes are bound.
 */
#include "script/luainterface.h"

#include <cxxabi.h>

#include <cstring>
#include <new>

#include <lua.hpp>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/demangle.h"
#include "core/stdext/exception.h"
#include "core/stdext/threadid.h"
#include "script/luabinder.h"
#include "script/luaexception.h"
#include "script/luaobject.h"

// Lua calls the static entry points below as plain C functions that receive only a lua_State, so
// they reach the interpreter object through this global.
LuaInterface g_lua;

namespace {

// The block of an object userdata. The tag and the block size tell object userdata
// apart from every other userdata (io files, bound functions, ffi data), so no other
// userdata is ever read as a shared pointer.
struct ObjectUserdata
{
    static constexpr uint64_t Tag = 0x4c75614f626a6374ULL;
    uint64_t tag;
    LuaObjectPtr object;
};

const char* const ResultCountError = "function call didn't return the expected number of results";

} // namespace

// Makes the state that called into native code the current one, and restores the
// previous one on every way out (a Lua error unwinds through it as well).
class LuaInterface::StateScope
{
public:
    // A coroutine calls native code with a lua_State of its own; without the swap, stack work done
    // through the interpreter object would land on another stack. Scopes nest, because each
    // restores the state it found rather than the main one.
    StateScope(LuaInterface& lua, lua_State* L) : m_lua(lua), m_saved(lua.L) { lua.L = L; }
    ~StateScope() { m_lua.L = m_saved; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    LuaInterface& m_lua;
    lua_State* m_saved;
};

// Counts the bound native functions now running, nested ones included. The destructor does the
// decrement, so the count is also right when an exception leaves the function.
class LuaInterface::CallDepthScope
{
public:
    explicit CallDepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~CallDepthScope() { --m_depth; }
    CallDepthScope(const CallDepthScope&) = delete;
    CallDepthScope& operator=(const CallDepthScope&) = delete;

private:
    int& m_depth;
};

LuaInterface::~LuaInterface()
{
    // The state is closed by the application's teardown; a state still open at process
    // exit is left to the operating system (its objects may already be gone).
}

void LuaInterface::init()
{
    L = luaL_newstate();
    if (!L)
        g_logger.fatal("Unable to create lua state");
    // The generation is not reset by terminate, so states opened one after another have different
    // numbers. The counters and the metatable cache describe a single state: references cached
    // from an earlier one would index the wrong registry.
    ++m_stateGeneration;
    m_cppCallDepth = 0;
    m_liveObjectRefs = 0;
    m_liveFunctionRefs = 0;
    m_weakRefCounter = 0;
    m_metatableCache.clear();

    // base, package, table, io, os, string, math, debug, bit, jit; ffi through require.
    luaL_openlibs(L);

    // The weak-value table of script functions held by native code.
    lua_newtable(L);
    // This second table becomes the metatable of the first. With mode "v" an entry does not keep
    // its function alive: once nothing else holds the function, the collector drops the entry and
    // a later read gives nil.
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    m_weakTableRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // require: drop the searchers that load native libraries (the C and all-in-one
    // searchers), keep the preload and Lua-file searchers, then add ours behind them.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // Slot 4 is cleared before slot 3 so that the list never has a hole, at which its length would
    // be undefined. The length is then 2, and our searcher lands in slot 3.
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pushcfunction(L, &LuaInterface::luaScriptLoader);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 2);

    // These replace the standard functions, which open files of the host system directly, with
    // ones that read through g_resources and resolve relative names against the running script.
    lua_pushcfunction(L, &LuaInterface::luaDofile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, &LuaInterface::luaLoadfile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &LuaInterface::luaDofiles);
    lua_setglobal(L, "dofiles");

    lua_pushthread(L);
    lua_getfenv(L, -1);
    m_globalEnvRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    // The object handlers run on every method call: their table keys are interned
    // once and the "get_"/"set_" names they form are kept, by key, for reuse.
    lua_pushliteral(L, "fieldmethods");
    m_fieldMethodsKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "methods");
    m_methodsKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (PrefixedNames& names : m_prefixedNames) {
        lua_newtable(L);
        names.ref = luaL_ref(L, LUA_REGISTRYINDEX);
        names.count = 0;
    }

    // Relative resource paths are taken from the running script's directory.
    g_resources.setScriptSourceDirQuery([] { return g_lua.getCurrentSourcePath(); });

    // LuaObject is named as its own base. registerClass recognizes the name and sets no
    // inheritance for it, since a table falling back on itself would send a failed lookup round in
    // a loop.
    registerClass<LuaObject, LuaObject>("LuaObject");
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    bindClassFunction("LuaObject", "getFieldsTable",
                      [this](LuaInterface* lua) { return luaGetFieldsTable(lua); });
    lua_settop(L, 0);
}

void LuaInterface::terminate()
{
    if (!L)
        return;
    // Collection handlers of the remaining userdata run inside lua_close and still see
    // the state; only afterwards is it gone.
    lua_close(L);
    L = nullptr;
    g_resources.setScriptSourceDirQuery(nullptr);
    // The registry is gone with the state, so a reference kept from it would name whatever a later
    // state stores under the same number.
    m_weakTableRef = -1;
    m_globalEnvRef = -1;
    m_fieldMethodsKeyRef = -1;
    m_methodsKeyRef = -1;
    for (PrefixedNames& names : m_prefixedNames)
        names = PrefixedNames{};
    m_metatableCache.clear();
}

// ---- script files ----

std::string LuaInterface::readScriptFile(const std::string& path)
{
    return g_resources.readFileContents(path);
}

// Compiles the file and leaves the chunk on the stack without running it. A relative name is taken
// from the running script's directory: "ui" asked for by a script in "/modules/game" becomes
// "/modules/game/ui" before guessFilePath sees it. With no script file running the directory is
// empty and the name becomes "/ui". The "@" marks the chunk name as a file path, which
// functionSourceDir needs to find the directory again.
void LuaInterface::loadScriptFile(const std::string& fileName)
{
    std::string path = fileName;
    if (fileName.empty() || fileName[0] != '/')
        path = getCurrentSourcePath() + "/" + fileName;
    path = g_resources.guessFilePath(path, "lua");
    const std::string contents = readScriptFile(path);
    loadBuffer(contents, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, const std::string& chunkName)
{
    if (luaL_loadbuffer(L, buffer.data(), buffer.size(), chunkName.c_str()) != 0) {
        // The text is copied off the stack first, because making the exception empties the current
        // frame.
        std::string error = popString();
        throw LuaException(error, 0);
    }
}

// Both the loading and the running report failure by exception, so a false result covers a syntax
// error as well as an error raised by the script.
bool LuaInterface::runScriptFile(const std::string& fileName)
{
    try {
        loadScriptFile(fileName);
        protectedCall(0, 0);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load script '{}': {}", fileName, e.what());
        return false;
    }
}

// Runs the scripts in listing order, entering a subdirectory as soon as it is met. The contains
// filter is a plain substring test on the file name alone, so it does not keep a directory from
// being entered.
void LuaInterface::runScriptFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    for (const std::string& name : g_resources.listDirectoryFiles(directory)) {
        const std::string path = directory + "/" + name;
        if (recursive && g_resources.directoryExists(path)) {
            runScriptFiles(path, true, contains);
            continue;
        }
        if (!g_resources.isFileType(name, "lua"))
            continue;
        if (!contains.empty() && name.find(contains) == std::string::npos)
            continue;
        loadScriptFile(path);
        // The call is unprotected: an error in the script passes through here to whoever called,
        // and the remaining files are not run.
        lua_call(L, 0, 0);
    }
}

void LuaInterface::compileFunction(std::string_view code, const std::string& chunkName)
{
    if (code.empty()) {
        lua_pushnil(L);
        return;
    }
    std::string buffer;
    if (code.size() >= 8 && code.substr(0, 8) == "function")
        buffer = fmt::format("__func = {}", code);
    else
        buffer = fmt::format("__func = function(self)\n{}\nend", code);
    loadBuffer(buffer, chunkName);
    const int results = protectedCall(0, -1);
    lua_pop(L, results);
    lua_getglobal(L, "__func");
    // The global served only to carry the function out of the chunk; clearing it keeps the name
    // from holding the function alive.
    lua_pushnil(L);
    lua_setglobal(L, "__func");
}

// Leaves the value of the expression on the stack, nil for empty text. The parentheses cut a call
// with several results to its first one and make a statement a syntax error: "1 + 2" runs as
// "__exp = (1 + 2)" and leaves 3.
void LuaInterface::evalExpression(std::string_view expression, const std::string& chunkName)
{
    if (expression.empty()) {
        lua_pushnil(L);
        return;
    }
    loadBuffer(fmt::format("__exp = ({})", expression), chunkName);
    const int results = protectedCall(0, -1);
    lua_pop(L, results);
    lua_getglobal(L, "__exp");
    lua_pushnil(L);
    lua_setglobal(L, "__exp");
}

// ---- calls ----

int LuaInterface::protectedCall(int numArgs, int numRets)
{
    // The error handler goes in below the function and the results end up where the function was.
    // With two arguments and a top of 5, funcIndex is 3; the handler takes slot 3 and the function
    // moves to 4. Results start at 4 and slide to 3 once the handler is removed, so a single
    // result gives 3 - 3 + 1 = 1.
    const int funcIndex = lua_gettop(L) - numArgs;
    lua_pushcfunction(L, &LuaInterface::luaErrorHandler);
    lua_insert(L, funcIndex);
    const int status = lua_pcall(L, numArgs, LUA_MULTRET, funcIndex);
    lua_remove(L, funcIndex);
    if (status != 0) {
        // Popped before the throw, which empties the frame. luaErrorHandler has already added the
        // traceback, hence the level of -1.
        std::string message = popString();
        g_logger.error("Lua exception: {}", message);
        throw LuaException(message, -1);
    }
    const int results = lua_gettop(L) - funcIndex + 1;
    if (numRets == -1)
        return results;
    if (results < numRets) {
        for (int i = results; i < numRets; ++i)
            lua_pushnil(L);
    } else if (results > numRets) {
        lua_pop(L, results - numRets);
    }
    return numRets;
}

// Calls the value below the arguments, which may be a function, a table of handlers or nil, and
// consumes it with them. A LuaException ends here as a log line. With numRets of -1 the results
// come back as they are; otherwise exactly numRets values are left, nils standing in after a
// failure. A failure also removes whatever the caller had lower in the same frame, so callers must
// not rely on older slots afterwards.
int LuaInterface::dispatchCall(int numArgs, int numRets)
{
    int count = 0;
    try {
        const int funcIndex = lua_gettop(L) - numArgs;
        if (lua_isfunction(L, funcIndex)) {
            count = protectedCall(numArgs, -1);
            if (numRets != -1 && count != numRets)
                throw LuaException(ResultCountError, 0);
        } else if (lua_istable(L, funcIndex)) {
            // Handlers run in the order of lua_next, which Lua does not specify. One returning a
            // single true value stops the rest; no result or a false one lets the next handler
            // run, and more than one result is an error.
            bool done = false;
            lua_pushnil(L);
            while (lua_next(L, funcIndex)) {
                if (!lua_isfunction(L, -1))
                    throw LuaException("attempt to call a non function", 0);
                for (int i = 0; i < numArgs; ++i)
                    lua_pushvalue(L, funcIndex + 1 + i);
                // The call consumes the handler and its arguments; the key stays for lua_next.
                const int results = protectedCall(numArgs, -1);
                if (results == 1) {
                    done = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                } else if (results > 1) {
                    throw LuaException(ResultCountError, 0);
                }
                if (done) {
                    // A loop that runs to its end has its last key popped by lua_next. Leaving
                    // early must do that by hand, or the pop of the arguments and table below
                    // would be off by one.
                    lua_pop(L, 1);
                    break;
                }
            }
            lua_pop(L, numArgs + 1);
            // For a table the result is a single boolean telling whether some handler stopped the
            // event.
            if (numRets == -1 || numRets == 1) {
                lua_pushboolean(L, done ? 1 : 0);
                count = 1;
            }
        } else if (lua_isnil(L, funcIndex)) {
            lua_pop(L, numArgs + 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const LuaException& e) {
        g_logger.error("Protected lua call failed: {}", e.what());
        // The exception emptied this frame's stack.
        count = 0;
    }
    if (numRets != -1) {
        for (; count < numRets; ++count)
            lua_pushnil(L);
    }
    return count;
}

// ---- call stack ----

std::string LuaInterface::functionSourceDir(lua_State* L)
{
    // Expects the function on top of the stack and consumes it, as ">" makes lua_getinfo pop it. A
    // chunk named "@/modules/game/main.lua" gives "/modules/game". A chunk without "@" was not
    // loaded from a file and gives an empty text, as does a name without a slash.
    lua_Debug ar;
    std::memset(&ar, 0, sizeof(ar));
    lua_getinfo(L, ">S", &ar);
    std::string source = ar.source ? ar.source : "";
    if (source.empty() || source[0] != '@')
        return "";
    source.erase(0, 1);
    const size_t slash = source.rfind('/');
    source = slash == std::string::npos ? std::string() : source.substr(0, slash);
    const size_t colon = source.rfind(':');
    if (colon != std::string::npos)
        source = source.substr(0, colon);
    return source;
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!L)
        return "";
    // An invalid id means that no script thread has been set, and the check is then passed over.
    // Otherwise another thread must not walk a call stack that the script thread may be changing.
    const uint16_t scriptThread = getScriptThreadId();
    if (scriptThread != stdext::invalid_thread_id && stdext::get_thread_id() != scriptThread) {
        g_logger.warning("GetCurrentSourcePath is being called outside the context of the lua call.");
        return "";
    }
    // Walks from the innermost call outwards past C functions, since the native function asking is
    // itself on the stack. The first Lua function decides: if it was compiled from a text, the
    // answer is empty even when a script file called it.
    for (int level = 0;; ++level) {
        lua_Debug ar;
        if (lua_getstack(L, level, &ar) != 1)
            return "";
        lua_getinfo(L, "f", &ar);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return "";
        }
        if (!lua_iscfunction(L, -1))
            return functionSourceDir(L);
        lua_pop(L, 1);
    }
}

// Gives "source:line" for the call at this level. A native function reads "[C]:-1", and a level
// beyond the call stack, like a closed state, reads ":0".
std::string LuaInterface::sourceLocation(int level)
{
    if (!L)
        return ":0";
    lua_Debug ar;
    std::memset(&ar, 0, sizeof(ar));
    if (lua_getstack(L, level, &ar) != 1)
        return ":0";
    lua_getinfo(L, "Sl", &ar);
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}

// Replaces the globals table of the current thread. In this Lua a function carries the environment
// it was created with, so functions made earlier keep theirs and only chunks loaded from now on
// see the new table.
void LuaInterface::setThreadEnvironment(int envRef)
{
    lua_pushthread(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, envRef);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
}

// The first pass runs the collection handlers, which may release native objects; the second frees
// the finalized userdata and what those objects had been holding. The flag stops a handler that
// asks for a collection from starting another one inside it.
void LuaInterface::collectFully()
{
    if (m_gcRunning || !L)
        return;
    m_gcRunning = true;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    m_gcRunning = false;
}

std::string LuaInterface::traceback(std::string_view message, int level)
{
    if (!L)
        return std::string(message);
    // Called in protected mode: a script that broke debug.traceback must not turn error
    // reporting into an unprotected error.
    const int top = lua_gettop(L);
    std::string result(message);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, message.data(), message.size());
            lua_pushinteger(L, level);
            // The new text is taken over only when the call succeeded and returned a string. In
            // every other case the plain message stands, so an error is never lost to a failing
            // traceback.
            if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) {
                size_t len = 0;
                const char* text = lua_tolstring(L, -1, &len);
                result.assign(text, len);
            }
        }
    }
    lua_settop(L, top);
    return result;
}

// ---- native entry points ----

std::string LuaInterface::popErrorText(lua_State* L)
{
    // A script may raise a value of any type. Strings and numbers give their text, while a table,
    // nil or other value gives an empty one; the value is popped either way.
    std::string text;
    if (lua_isstring(L, -1)) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        text.assign(s, len);
    }
    lua_pop(L, 1);
    return text;
}

// lua_pcall runs this at the point of the error, before the stack unwinds. The failing calls are
// therefore still there for the traceback, which could not be taken after lua_pcall has returned.
int LuaInterface::luaErrorHandler(lua_State* L)
{
    StateScope scope(g_lua, L);
    std::string message = popErrorText(L);
    // An error raised again from a nested protected call already carries its traceback.
    if (message.find("stack traceback:") == std::string::npos)
        message = g_lua.traceback(message, 1);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}

// Follows the protocol of require: a function returned is the loader, and a string is a reason
// that require adds to its "not found" message, one indented line for each searcher. A syntax
// error in the module is therefore reported there too.
int LuaInterface::luaScriptLoader(lua_State* L)
{
    {
        StateScope scope(g_lua, L);
        std::string error;
        const std::string moduleName = g_lua.popString();
        try {
            g_lua.loadScriptFile(moduleName);
            return 1;
        } catch (const stdext::exception& e) {
            error = std::string("\n\t") + e.what();
        }
        lua_pushlstring(L, error.data(), error.size());
    }
    return 1;
}

// The error is raised with lua_error only after the inner block has closed. By then the state
// scope and the strings are destroyed and the message lives on the Lua stack, so the jump skips no
// destructor.
int LuaInterface::luaDofile(lua_State* L)
{
    {
        StateScope scope(g_lua, L);
        std::string error;
        const std::string fileName = g_lua.popString();
        try {
            g_lua.loadScriptFile(fileName);
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        if (error.empty()) {
            // The chunk's own errors propagate to the caller.
            lua_call(L, 0, LUA_MULTRET);
            // The file name was popped and the call consumed the chunk, so for a call with one
            // argument everything on the stack is a result of the script.
            return lua_gettop(L);
        }
        lua_pushlstring(L, error.data(), error.size());
    }
    return lua_error(L);
}

int LuaInterface::luaDofiles(lua_State* L)
{
    {
        StateScope scope(g_lua, L);
        std::string contains;
        bool recursive = false;
        // Arguments are taken from the top down, so that the directory is the last one left. The
        // order in a script is directory, recursive, contains; a third argument that is neither
        // string nor number leaves the filter empty.
        if (lua_gettop(L) > 2) {
            if (lua_isstring(L, -1))
                contains = g_lua.toString(-1);
            lua_pop(L, 1);
        }
        if (lua_gettop(L) > 1) {
            recursive = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        const std::string directory = g_lua.popString();
        std::string error;
        try {
            g_lua.runScriptFiles(directory, recursive, contains);
            return 0;
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        lua_pushlstring(L, error.data(), error.size());
    }
    return lua_error(L);
}

// Reports failure as nil and a message instead of raising an error, as the standard loadfile does.
// On success the compiled chunk is returned without having been run.
int LuaInterface::luaLoadfile(lua_State* L)
{
    StateScope scope(g_lua, L);
    const std::string fileName = g_lua.popString();
    try {
        g_lua.loadScriptFile(fileName);
        return 1;
    } catch (const stdext::exception& e) {
        lua_pushnil(L);
        lua_pushstring(L, e.what());
        return 2;
    }
}

// The common entry of bound functions: upvalue 1 holds the slot with the native function, whose
// return value is the number of results it left on the stack. A C++ exception is caught here and
// raised again as a Lua error with a traceback, since the script waiting above can handle only the
// latter.
int LuaInterface::luaCallBoundFunction(lua_State* L)
{
    {
        StateScope scope(g_lua, L);
        auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
        // Only while the state closes can a handler outlive its adapter.
        if (!function)
            return 0;
        std::string error;
        const char* prefix = nullptr;
        {
            CallDepthScope depth(g_lua.m_cppCallDepth);
            try {
                return (*function)(&g_lua);
            } catch (const stdext::exception& e) {
                prefix = "C++ call failed: ";
                error = e.what();
            } catch (const std::exception& e) {
                prefix = "C++ std::exception: ";
                error = e.what();
            } catch (...) {
                // A Lua error raised inside the native function is a foreign exception:
                // let it go on unwinding to the script that is waiting for it.
                if (!abi::__cxa_current_exception_type())
                    throw;
                error = "Unknown C++ exception";
            }
        }
        // Drops the arguments and anything the function pushed before it failed, leaving the stack
        // to the message alone.
        lua_settop(L, 0);
        std::string message = g_lua.traceback(error, 0);
        if (prefix)
            message = prefix + message;
        lua_pushlstring(L, message.data(), message.size());
    }
    // No native object with a destructor is alive here.
    return lua_error(L);
}

// Collection handler of the slot made by pushBoundFunction. Clearing the slot lets a second run
// find nothing to delete, and lets luaCallBoundFunction notice that the function is gone.
int LuaInterface::luaReleaseBoundFunction(lua_State* L)
{
    auto** slot = static_cast<LuaCppFunction**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
        --g_lua.m_liveFunctionRefs;
    }
    return 0;
}

// ---- binding ----

void LuaInterface::pushBoundFunction(const LuaCppFunction& function)
{
    // Lua frees only the userdata block, which holds a bare pointer; the function object behind it
    // is deleted by the __gc handler. As upvalue of the closure, the userdata lives exactly as
    // long as the closure can be called. One value, the closure, is left on the stack.
    auto** slot = static_cast<LuaCppFunction**>(lua_newuserdata(L, sizeof(LuaCppFunction*)));
    *slot = new LuaCppFunction(function);
    ++m_liveFunctionRefs;
    lua_newtable(L);
    lua_pushcfunction(L, &LuaInterface::luaReleaseBoundFunction);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &LuaInterface::luaCallBoundFunction, 1);
}

// A fresh table replaces whatever the name held, so functions bound under it earlier are no longer
// found there. It has to come before bindSingletonFunction, which logs an error and binds nothing
// when the table is missing.
void LuaInterface::registerGlobalTable(const std::string& name)
{
    lua_newtable(L);
    lua_setglobal(L, name.c_str());
}

void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field,
                                         const LuaCppFunction& function)
{
    lua_getglobal(L, global.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        g_logger.error("Unable to bind '{}.{}': no global table '{}'", global, field, global);
        return;
    }
    pushBoundFunction(function);
    lua_setfield(L, -2, field.c_str());
    lua_pop(L, 1);
}

void LuaInterface::bindGlobalFunction(const std::string& name, const LuaCppFunction& function)
{
    pushBoundFunction(function);
    lua_setglobal(L, name.c_str());
}

void LuaInterface::bindClassFunction(const std::string& className, const std::string& field,
                                     const LuaCppFunction& function)
{
    lua_getglobal(L, className.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        g_logger.error("Unable to bind '{}.{}': class '{}' is not registered", className, field, className);
        return;
    }
    pushBoundFunction(function);
    lua_setfield(L, -2, field.c_str());
    lua_pop(L, 1);
}

// The name is stored as given and must carry its prefix already: reading obj.speed looks for
// "get_speed" in this table and writing it looks for "set_speed". A name without a prefix is not
// found by either handler.
void LuaInterface::bindClassFieldFunction(const std::string& className, const std::string& name,
                                          const LuaCppFunction& function)
{
    lua_getglobal(L, (className + "_fieldmethods").c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        g_logger.error("Unable to bind '{}.{}': class '{}' is not registered", className, name, className);
        return;
    }
    pushBoundFunction(function);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
}

// Makes three global tables for a class: its methods under the class name, its accessors under
// "_fieldmethods" and the metatable of its objects under "_mt". The base class must be registered
// before, because its tables are fetched here by name; a missing one reads as nil and nothing
// would be inherited.
void LuaInterface::registerClass(const std::string& className, const std::string& baseClass)
{
    // index is the table's place before the call. Each pushed string moves it down by one, so the
    // table at -1 is addressed as -2.
    const auto setNames = [&](int index) {
        lua_pushlstring(L, className.data(), className.size());
        lua_setfield(L, index - 1, "__name");
        lua_pushlstring(L, baseClass.data(), baseClass.size());
        lua_setfield(L, index - 1, "__baseName");
    };

    lua_newtable(L); // methods
    lua_pushvalue(L, -1);
    lua_setglobal(L, className.c_str());
    setNames(-1);

    lua_newtable(L); // field methods
    lua_pushvalue(L, -1);
    lua_setglobal(L, (className + "_fieldmethods").c_str());
    setNames(-1);

    lua_newtable(L); // metatable
    lua_pushvalue(L, -1);
    lua_setglobal(L, (className + "_mt").c_str());
    setNames(-1);
    pushBoundFunction([this](LuaInterface* lua) { return luaObjectIndexEvent(lua); });
    lua_setfield(L, -2, "__index");
    pushBoundFunction([this](LuaInterface* lua) { return luaObjectNewIndexEvent(lua); });
    lua_setfield(L, -2, "__newindex");
    pushBoundFunction([this](LuaInterface* lua) { return luaObjectEqualEvent(lua); });
    lua_setfield(L, -2, "__eq");
    pushBoundFunction([this](LuaInterface* lua) { return luaObjectCollectEvent(lua); });
    lua_setfield(L, -2, "__gc");
    // From the bottom up the stack holds methods, field methods and metatable. The handlers
    // receive only the object, so both tables are made reachable from its metatable.
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "methods");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "fieldmethods");

    // Each table gets a metatable whose __index is the same table of the base class, so a lookup
    // climbs the class chain. This works only for reads that honour metamethods, which is why the
    // handlers use lua_gettable on these tables.
    if (!className.empty() && className != "LuaObject") {
        lua_newtable(L);
        lua_getglobal(L, baseClass.c_str());
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -4);

        lua_newtable(L);
        lua_getglobal(L, (baseClass + "_fieldmethods").c_str());
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -3);
    }
    lua_pop(L, 3);
}

std::string LuaInterface::getClassName(const std::type_info& type) const
{
    auto it = m_classNames.find(std::type_index(type));
    if (it != m_classNames.end())
        return it->second;
    return luabinder::demangled_name(type);
}

// ---- objects ----

void LuaInterface::pushObject(const LuaObjectPtr& object)
{
    // Every push makes a new userdata with a shared pointer of its own, so one object can be
    // behind several userdata at once. The object must not be null, as its type selects the
    // metatable. Setting that metatable completes the work: its __gc handler is what gives the
    // shared pointer back.
    void* block = lua_newuserdata(L, sizeof(ObjectUserdata));
    new (block) ObjectUserdata{ObjectUserdata::Tag, object};
    ++m_liveObjectRefs;
    pushClassMetatable(typeid(*object));
    if (lua_isnil(L, -1))
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", object->getClassName());
    lua_setmetatable(L, -2);
}

void LuaInterface::pushClassMetatable(const std::type_info& type)
{
    const std::type_index key(type);
    auto it = m_metatableCache.find(key);
    if (it == m_metatableCache.end()) {
        auto name = m_classNames.find(key);
        if (name == m_classNames.end())
            lua_pushnil(L); // never registered: cached as "none" like any other miss
        else
            lua_getglobal(L, (name->second + "_mt").c_str());
        // luaL_ref answers nil with the negative LUA_REFNIL and stores nothing. A class without a
        // metatable is thus cached as well, and the test for a negative number below turns it back
        // into nil.
        it = m_metatableCache.emplace(key, luaL_ref(L, LUA_REGISTRYINDEX)).first;
    }
    if (it->second < 0)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
}

bool LuaInterface::isObject(int index)
{
    // The type test also shuts out light userdata, which have no block. The size comes before the
    // tag so that the tag is read only from a block large enough to hold one.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectUserdata))
        return false;
    const auto* block = static_cast<const ObjectUserdata*>(lua_touserdata(L, index));
    return block->tag == ObjectUserdata::Tag;
}

// Returns the object without taking ownership, or null for any other value. The pointer may be
// used only while the userdata stays on the stack or something else owns the object.
LuaObject* LuaInterface::peekObject(int index)
{
    // The handlers ask this on every field read: one read of the block.
    auto* block = static_cast<ObjectUserdata*>(lua_touserdata(L, index));
    if (!block || lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectUserdata) ||
        block->tag != ObjectUserdata::Tag)
        return nullptr;
    return block->object.get();
}

const LuaObjectPtr* LuaInterface::objectSlot(int index)
{
    if (!isObject(index))
        return nullptr;
    // Points into the userdata block itself, which spares a change of the reference count but ends
    // with the userdata. Use toObject where the object must outlive it.
    return &static_cast<ObjectUserdata*>(lua_touserdata(L, index))->object;
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    if (!isObject(index))
        return nullptr;
    return static_cast<ObjectUserdata*>(lua_touserdata(L, index))->object;
}

namespace {
// Object field keys are strings: a number key reads as its text (so obj[1] and
// obj["1"] are one field), any other key as the empty name. Leaves the key at index
// as that string.
void normalizeObjectKey(lua_State* L, int index)
{
    // The index must be positive: a value is pushed before lua_replace uses it, and a negative
    // index would then mean another slot.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING)
        return;
    if (type == LUA_TNUMBER) {
        lua_pushvalue(L, index);
        lua_tolstring(L, -1, nullptr); // turns the copy into its text
    } else {
        lua_pushliteral(L, "");
    }
    lua_replace(L, index);
}

// Indexed by the value of FieldPrefix. Both texts have four characters, the length that
// pushPrefixedName takes for granted.
const char* const PrefixText[] = {"get_", "set_"};
constexpr int PrefixedNamesLimit = 4096;
} // namespace

// Pushes prefix .. key, key being the text of the string at keyIndex. The cache of
// names may be left below it.
void LuaInterface::pushPrefixedName(FieldPrefix prefix, int keyIndex, std::string_view key)
{
    PrefixedNames& names = m_prefixedNames[static_cast<int>(prefix)];
    if (names.ref >= 0) {
        // The cache maps the bare key to the full name. The first read of obj.speed builds
        // "get_speed" and stores it under "speed"; later reads get that same string back without
        // joining any text.
        lua_rawgeti(L, LUA_REGISTRYINDEX, names.ref);
        lua_pushvalue(L, keyIndex);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING)
            return;
        lua_pop(L, 1); // names
    }

    const char* text = PrefixText[static_cast<int>(prefix)];
    constexpr size_t prefixLen = 4;
    // Keys of up to 124 characters are joined in this buffer without an allocation; longer ones
    // take the std::string path.
    char buffer[128];
    if (prefixLen + key.size() <= sizeof(buffer)) {
        std::memcpy(buffer, text, prefixLen);
        if (!key.empty())
            std::memcpy(buffer + prefixLen, key.data(), key.size());
        lua_pushlstring(L, buffer, prefixLen + key.size());
    } else {
        const std::string name = std::string(text) + std::string(key);
        lua_pushlstring(L, name.data(), name.size());
    }
    if (names.ref < 0)
        return;

    // names, name. Scripts may index objects with any number of made-up keys: the
    // cache starts over rather than grow without end.
    if (names.count >= PrefixedNamesLimit) {
        // The name just built is not stored, so the new cache starts empty with the next miss. The
        // result is still on top of the stack, above the old table.
        lua_newtable(L);
        lua_rawseti(L, LUA_REGISTRYINDEX, names.ref);
        names.count = 0;
    } else {
        // The stack is now names, name, key, name, which puts the cache at -4. The set consumes
        // the upper two and leaves the name on top as the result.
        lua_pushvalue(L, keyIndex);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        ++names.count;
    }
}

// Pushes metatable[tableKey], tableKey being one of the interned handler keys.
void LuaInterface::pushMetatableField(int metatableIndex, int keyRef)
{
    // The key is pushed before the index is used, so metatableIndex must be an absolute position.
    lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
    lua_gettable(L, metatableIndex);
}

// Pushes fieldmethods[prefix .. key] of the metatable at metatableIndex (inherited),
// key being the text of the string at keyIndex; nil when there is none. What it read
// on the way stays below the result.
void LuaInterface::pushObjectFieldMethod(int metatableIndex, FieldPrefix prefix, int keyIndex, std::string_view key)
{
    pushMetatableField(metatableIndex, m_fieldMethodsKeyRef);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    const int fieldMethods = lua_gettop(L);
    pushPrefixedName(prefix, keyIndex, key);
    lua_gettable(L, fieldMethods);
}

namespace {
std::string_view stringAt(lua_State* L, int index)
{
    // The view points at memory owned by Lua and holds only while the string stays on the stack.
    // The slot should already be a string, which normalizeObjectKey sees to for object keys.
    size_t len = 0;
    const char* text = lua_tolstring(L, index, &len);
    return {text, len};
}
} // namespace

// The handlers run on every method call on an object. Each read leaves its result
// on the stack and the answer is the top value, so nothing is popped on the way.
int LuaInterface::luaObjectIndexEvent(LuaInterface*)
{
    // object, key
    lua_settop(L, 2);
    normalizeObjectKey(L, 2);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const int mt = lua_gettop(L);

    // Reading obj.name asks three places in turn: the accessor "get_name" of the class or its
    // bases, the object's own fields table, then the class methods. An accessor therefore hides a
    // field of the same name, and a field hides a method.
    pushObjectFieldMethod(mt, FieldPrefix::Get, 2, stringAt(L, 2));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        // Exactly one value is left even when the accessor fails, then nil. A failure has emptied
        // the frame, so the handler must return here rather than go on with mt and the key.
        dispatchCall(1, 1);
        return 1;
    }

    // The userdata on the stack keeps the object alive: no owner needs to be taken.
    if (LuaObject* object = peekObject(1); object && object->hasFieldsTable()) {
        object->pushFieldsTable();
        lua_pushvalue(L, 2);
        // A field that is nil counts as missing, so setting a field to nil makes the class method
        // of that name visible again.
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
    }

    pushMetatableField(mt, m_methodsKeyRef);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

int LuaInterface::luaObjectNewIndexEvent(LuaInterface*)
{
    // object, key, value
    lua_settop(L, 3);
    normalizeObjectKey(L, 2);
    const std::string_view key = stringAt(L, 2);
    LuaObject* object = peekObject(1);
    // callLuaField skips a field marked absent without asking the script. Assigning "onClick"
    // after such a miss must therefore turn the mark to present, or the new handler would not be
    // called. The mark is set for any value, nil included, and before a setter gets its turn.
    if (object && key.size() >= 2 && key.substr(0, 2) == "on")
        object->fieldPresence()[key] = true;

    if (lua_getmetatable(L, 1)) {
        pushObjectFieldMethod(lua_gettop(L), FieldPrefix::Set, 2, key);
        if (!lua_isnil(L, -1)) {
            // The setter receives the object and the value. Its failure is logged by dispatchCall
            // and not passed on to the assigning script, and the value is not stored as a field in
            // that case either.
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            dispatchCall(2, 0);
            return 0;
        }
    }

    if (!object)
        return 0;
    object->pushOrCreateFieldsTable();
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // A raw write, as the fields table is plain storage: the rules for accessors have been applied
    // above and must not run again.
    lua_rawset(L, -3);
    return 0;
}

// Compares the objects and not the userdata, because pushing one object twice gives two userdata
// that a script expects to be equal.
int LuaInterface::luaObjectEqualEvent(LuaInterface*)
{
    bool equal = false;
    if (isObject(1) && isObject(2)) {
        const auto* a = static_cast<const ObjectUserdata*>(lua_touserdata(L, 1));
        const auto* b = static_cast<const ObjectUserdata*>(lua_touserdata(L, 2));
        equal = a->object.get() == b->object.get();
    }
    lua_pushboolean(L, equal ? 1 : 0);
    return 1;
}

int LuaInterface::luaObjectCollectEvent(LuaInterface*)
{
    if (isObject(1)) {
        auto* block = static_cast<ObjectUserdata*>(lua_touserdata(L, 1));
        // An emptied block has been released before, so the count goes down once for each
        // userdata. The pointer is moved out first, which means the block is already empty when
        // the object's destructor runs at the end of this scope.
        if (block->object) {
            // The object may be destroyed right here, when this was its last owner.
            LuaObjectPtr released = std::move(block->object);
            block->object.reset();
            --m_liveObjectRefs;
        }
    }
    return 0;
}

int LuaInterface::luaGetFieldsTable(LuaInterface*)
{
    // An owner is taken here because the next line removes the userdata that may be the last thing
    // keeping the object alive.
    LuaObjectPtr object = toObject(1);
    lua_settop(L, 0);
    if (object)
        object->pushFieldsTable();
    else
        lua_pushnil(L);
    return 1;
}

// ---- weak references ----

int LuaInterface::storeWeakRef()
{
    // Consumes the value on top and returns its id. Ids start at 1; on reaching 2147483647 the
    // counter goes back to 0 and counts up again, which keeps it inside a signed 32-bit range.
    if (++m_weakRefCounter == 2147483647)
        m_weakRefCounter = 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_weakTableRef);
    lua_insert(L, -2);
    lua_rawseti(L, -2, m_weakRefCounter);
    lua_pop(L, 1);
    return m_weakRefCounter;
}

// Pushes one value: the function, or nil once the collector has taken it or when the id was never
// stored. Callers have to test for nil before calling.
void LuaInterface::pushWeakRef(int id)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_weakTableRef);
    lua_rawgeti(L, -1, id);
    lua_remove(L, -2);
}

// ---- stack utilities ----

int LuaInterface::getTop() const { return lua_gettop(L); }
void LuaInterface::setTop(int index) { lua_settop(L, index); }
void LuaInterface::pop(int n) { lua_pop(L, n); }
void LuaInterface::insert(int index) { lua_insert(L, index); }
void LuaInterface::remove(int index) { lua_remove(L, index); }
void LuaInterface::pushValue(int index) { lua_pushvalue(L, index); }
void LuaInterface::pushNil() { lua_pushnil(L); }
void LuaInterface::pushBoolean(bool value) { lua_pushboolean(L, value ? 1 : 0); }
// Numbers are doubles in this Lua, so integers are exact only up to 2^53: 9007199254740993 arrives
// in the script as 9007199254740992.
void LuaInterface::pushInteger(int64_t value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
void LuaInterface::pushNumber(double value) { lua_pushnumber(L, value); }
void LuaInterface::pushString(std::string_view text) { lua_pushlstring(L, text.data(), text.size()); }
void LuaInterface::newTable() { lua_newtable(L); }
void LuaInterface::createTable(int arraySize, int recordSize) { lua_createtable(L, arraySize, recordSize); }
void LuaInterface::getGlobal(const std::string& name) { lua_getglobal(L, name.c_str()); }
void LuaInterface::setGlobal(const std::string& name) { lua_setglobal(L, name.c_str()); }
void LuaInterface::getField(const std::string& key, int index) { lua_getfield(L, index, key.c_str()); }
void LuaInterface::setField(const std::string& key, int index) { lua_setfield(L, index, key.c_str()); }
void LuaInterface::rawGet(int index) { lua_rawget(L, index); }
void LuaInterface::rawSet(int index) { lua_rawset(L, index); }
// The position in the table comes first and the table's stack index second, the reverse of the Lua
// function's own order; rawSeti does the same.
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(L, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(L, index, n); }
void LuaInterface::getRef(int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }
int LuaInterface::ref() { return luaL_ref(L, LUA_REGISTRYINDEX); }
void LuaInterface::unref(int ref) { luaL_unref(L, LUA_REGISTRYINDEX, ref); }
bool LuaInterface::next(int index) { return lua_next(L, index) != 0; }
bool LuaInterface::isNil(int index) { return lua_isnil(L, index); }
bool LuaInterface::isBoolean(int index) { return lua_isboolean(L, index); }
// Follows Lua's conversion rules: a string such as "12" counts as a number here, and a number
// counts as a string in isString. Use the type name where the two must be told apart.
bool LuaInterface::isNumber(int index) { return lua_isnumber(L, index) != 0; }
bool LuaInterface::isString(int index) { return lua_isstring(L, index) != 0; }
bool LuaInterface::isTable(int index) { return lua_istable(L, index); }
bool LuaInterface::isFunction(int index) { return lua_isfunction(L, index); }
bool LuaInterface::isCFunction(int index) { return lua_iscfunction(L, index) != 0; }
bool LuaInterface::isUserdata(int index) { return lua_isuserdata(L, index) != 0; }
bool LuaInterface::toBoolean(int index) { return lua_toboolean(L, index) != 0; }
int64_t LuaInterface::toInteger(int index) { return lua_tointeger(L, index); }
double LuaInterface::toNumber(int index) { return lua_tonumber(L, index); }

std::string LuaInterface::toString(int index)
{
    std::string text;
    luavalue_cast(index, text);
    return text;
}

std::string LuaInterface::popString()
{
    // The copy is made before the pop, since Lua may free a string that is no longer on the stack.
    std::string text = toString(-1);
    lua_pop(L, 1);
    return text;
}

// A negative index deeper than the stack is answered here rather than read: -1 on an empty stack
// gives "no value". Indices at or below LUA_REGISTRYINDEX are pseudo-indices, not stack positions,
// and skip that test.
std::string LuaInterface::typeNameAt(int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX && -index > lua_gettop(L))
        return "no value";
    return lua_typename(L, lua_type(L, index));
}

// ---- type names ----

namespace luabinder {
std::string demangled_name(const std::type_info& type)
{
    return stdext::demangle_name(type.name());
}

// Goes through the interpreter's class names, so a registered class appears under its script name
// and any other type under its demangled C++ name.
std::string registered_class_name(const std::type_info& type)
{
    return g_lua.getClassName(type);
}
} // namespace luabinder
