#pragma once
// The client's one connection to the embedded LuaJIT interpreter: the static object
// g_lua. Owns the interpreter state, loads and runs script files, calls script values
// in protected mode with a traceback, registers classes and binds native functions.
// Lives on the script thread: the main thread during start-up, the logic thread once
// its loop runs (see setScriptThreadId). The templates (binding, popValue, pushValue)
// are defined in script/luabinder.h and script/luavaluecasts.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

struct lua_State;
class LuaInterface;
class LuaObject;

using LuaCppFunction = std::function<int(LuaInterface*)>;
using LuaObjectPtr = std::shared_ptr<LuaObject>;

class LuaInterface
{
public:
    LuaInterface() = default;
    ~LuaInterface();
    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;

    // Creates the state, opens the standard libraries and installs the engine's globals.
    void init();
    // Closes the state: collection handlers of all remaining userdata run first.
    void terminate();
    bool isInitialized() const { return L != nullptr; }

    // Script files. Names are relative to the running script's directory (or the root
    // when none runs) unless they begin with "/"; ".lua" is added when missing.
    bool runScriptFile(const std::string& fileName);
    void loadScriptFile(const std::string& fileName);
    void runScriptFiles(const std::string& directory, bool recursive = false, const std::string& contains = "");
    // Pushes a chunk compiled from text under chunkName; throws LuaException on a load error.
    void loadBuffer(std::string_view buffer, const std::string& chunkName);
    void compileFunction(std::string_view code, const std::string& chunkName);
    void evalExpression(std::string_view expression, const std::string& chunkName);

    // Calls the function below the top numArgs values with the traceback handler.
    // numRets -1 keeps all results. Throws LuaException (already logged) on a script error.
    int protectedCall(int numArgs = 0, int numRets = 0);
    // Calls a function, a table of handler functions or nil; never throws.
    int dispatchCall(int numArgs = 0, int numRets = 0);

    std::string getCurrentSourcePath();
    std::string sourceLocation(int level);
    void setThreadEnvironment(int envRef);
    void collectFully();
    // debug.traceback(message, level), called in protected mode; just the message when
    // the script has broken debug.traceback.
    std::string traceback(std::string_view message = {}, int level = 1);

    // Classes, singletons and bound functions.
    void registerClass(const std::string& className, const std::string& baseClass = "LuaObject");
    template<typename T, typename TBase = LuaObject>
    void registerClass(const std::string& className);
    void registerGlobalTable(const std::string& name);
    void pushBoundFunction(const LuaCppFunction& function);
    void bindSingletonFunction(const std::string& global, const std::string& field, const LuaCppFunction& function);
    template<typename C, typename R, typename FC, typename... A>
    void bindSingletonFunction(const std::string& global, const std::string& field, R (FC::*function)(A...), C* instance);
    template<typename C, typename R, typename FC, typename... A>
    void bindSingletonFunction(const std::string& global, const std::string& field, R (FC::*function)(A...) const, C* instance);
    void bindGlobalFunction(const std::string& name, const LuaCppFunction& function);
    template<typename F>
    void bindGlobalFunction(const std::string& name, F function);
    template<typename C, typename F>
    void bindClassStaticFunction(const std::string& field, F function);
    template<typename C, typename F>
    void bindClassMemberFunction(const std::string& field, F memberFunction);
    // Getter "get_" + field and setter "set_" + field of the class's field-methods table.
    template<typename C, typename F>
    void bindClassMemberGetField(const std::string& field, F memberFunction);
    template<typename C, typename F>
    void bindClassMemberSetField(const std::string& field, F memberFunction);
    void bindClassFunction(const std::string& className, const std::string& field, const LuaCppFunction& function);
    void bindClassFieldFunction(const std::string& className, const std::string& name, const LuaCppFunction& function);

    // The script class name registered for a native type, else its demangled name.
    std::string getClassName(const std::type_info& type) const;
    bool isClassRegistered(const std::type_info& type) const { return m_classNames.contains(std::type_index(type)); }

    // Objects.
    void pushObject(const LuaObjectPtr& object);
    // Pushes the "_mt" table of a dynamic class, or nil when the class was never registered.
    void pushClassMetatable(const std::type_info& type);
    // True for userdata made by pushObject only (never for other userdata).
    bool isObject(int index);
    // The object held by an object userdata; empty for anything else.
    LuaObjectPtr toObject(int index);
    // The owner slot inside an object userdata (null for anything else): valid while
    // the userdata is on the stack.
    const LuaObjectPtr* objectSlot(int index);

    // Casts the top value and pops it; throws LuaBadValueCastException (leaving the
    // value) when refused. Defined with the conversions (luavalue_cast, luavalue_push).
    template<typename T>
    T popValue();

    // Callbacks held by native code (weak references).
    int storeWeakRef();
    void pushWeakRef(int id);

    // Stack utilities on the current state.
    int getTop() const;
    void setTop(int index);
    void pop(int n = 1);
    void insert(int index);
    void remove(int index);
    void pushValue(int index);
    void pushNil();
    void pushBoolean(bool value);
    void pushInteger(int64_t value);
    void pushNumber(double value);
    void pushString(std::string_view text);
    void newTable();
    void createTable(int arraySize, int recordSize);
    void getGlobal(const std::string& name);
    void setGlobal(const std::string& name);
    void getField(const std::string& key, int index = -1);
    void setField(const std::string& key, int index = -2);
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    void getRef(int ref);
    int ref();
    void unref(int ref);
    bool next(int index = -2);
    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);
    bool toBoolean(int index = -1);
    int64_t toInteger(int index = -1);
    double toNumber(int index = -1);
    std::string toString(int index = -1);
    std::string popString();
    std::string typeNameAt(int index = -1);

    lua_State* getLuaState() const { return L; }
    int getCppCallDepth() const { return m_cppCallDepth; }
    int getLiveObjectRefs() const { return m_liveObjectRefs; }
    int getLiveFunctionRefs() const { return m_liveFunctionRefs; }
    int getWeakTableRef() const { return m_weakTableRef; }
    int getGlobalEnvRef() const { return m_globalEnvRef; }
    // Bumped at each init, so objects can tell whether their registry reference still
    // belongs to the living state.
    uint32_t getStateGeneration() const { return m_stateGeneration; }

    // The script thread: set by the logic loop while it runs, invalid (0xFFFF, -1 as a
    // signed 16-bit value) otherwise; while invalid no thread check is made.
    void setScriptThreadId(uint16_t id) { m_scriptThreadId.store(id, std::memory_order_release); }
    uint16_t getScriptThreadId() const { return m_scriptThreadId.load(std::memory_order_acquire); }

    // ---- Call-outs into scripts (templates defined in script/luacallouts.h) ----
    // Calls the field of a global table (a function, a table of handlers or nothing)
    // from native code; refused with a warning off the script thread. R = void, bool,
    // std::string or an object pointer; a missing field or a failing script gives R's
    // default and never throws (a refused object result throws LuaBadValueCastException).
    template<typename R = void, typename... T>
    R callGlobalField(std::string_view global, std::string_view field, const T&... args);
    // Without the thread check: leaves the results on the stack and returns their count
    // (0 when the global or its field is nil). The caller pops them.
    template<typename... T>
    int luaCallGlobalField(std::string_view global, std::string_view field, const T&... args);

private:
    // Steps of the call-outs (script/luacallouts.cpp).
    bool checkGlobalCallOutThread(std::string_view global, std::string_view field);
    bool checkObjectCallOutThread(std::string_view field);
    // Pushes global.field; false (nothing pushed) when it is nil or could not be read.
    bool pushGlobalField(std::string_view global, std::string_view field);
    // Pushes object.field beneath the object: 1 when found, -1 (nothing pushed) when nil,
    // 0 (nothing pushed) when reading it failed.
    int pushObjectField(const LuaObjectPtr& object, std::string_view field);
    // Dispatches the value below numArgs arguments in a frame of its own and returns the
    // count of results left in their place.
    int dispatchCallOut(int numArgs);
    // Converts the top of count results to R, pops them all and returns the value.
    template<typename R>
    R popCallOutResult(int count);
    // ---- end of call-outs ----

private:
    class StateScope;
    class CallDepthScope;

    // Reads a script file through the resource manager: the one place files enter.
    static std::string readScriptFile(const std::string& path);
    static std::string functionSourceDir(lua_State* L);
    static std::string popErrorText(lua_State* L);

    static int luaScriptLoader(lua_State* L);
    static int luaDofile(lua_State* L);
    static int luaDofiles(lua_State* L);
    static int luaLoadfile(lua_State* L);
    static int luaErrorHandler(lua_State* L);
    static int luaCallBoundFunction(lua_State* L);
    static int luaReleaseBoundFunction(lua_State* L);

    int luaObjectIndexEvent(LuaInterface*);
    int luaObjectNewIndexEvent(LuaInterface*);
    int luaObjectEqualEvent(LuaInterface*);
    int luaObjectCollectEvent(LuaInterface*);
    int luaGetFieldsTable(LuaInterface*);

    // The object of an object userdata without taking an owner (null for anything else).
    LuaObject* peekObject(int index);
    enum class FieldPrefix { Get, Set };
    void pushObjectFieldMethod(int metatableIndex, FieldPrefix prefix, int keyIndex, std::string_view key);
    void pushPrefixedName(FieldPrefix prefix, int keyIndex, std::string_view key);
    void pushMetatableField(int metatableIndex, int keyRef);

    lua_State* L = nullptr;
    int m_weakTableRef = -1;
    int m_cppCallDepth = 0;
    int m_liveObjectRefs = 0;
    int m_liveFunctionRefs = 0;
    int m_globalEnvRef = -1;
    int m_weakRefCounter = 0;
    bool m_gcRunning = false;
    uint32_t m_stateGeneration = 0;
    std::atomic<uint16_t> m_scriptThreadId{0xFFFF};
    // Registry references of the object handlers' interned keys and name caches.
    int m_fieldMethodsKeyRef = -1;
    int m_methodsKeyRef = -1;
    struct PrefixedNames
    {
        int ref = -1;   // table: key -> prefix .. key
        int count = 0;  // entries since the table was made
    };
    PrefixedNames m_prefixedNames[2];
    std::unordered_map<std::type_index, int> m_metatableCache;
    std::unordered_map<std::type_index, std::string> m_classNames;

    friend class LuaObject;
};

extern LuaInterface g_lua;
