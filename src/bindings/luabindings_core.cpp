// g_crypt, g_clock, g_logger, g_dispatcher, g_stats and the event classes.
#include "bindings/luabindings.h"
#include "core/clock.h"
#include "core/crypt.h"
#include "core/event.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/scheduledevent.h"
#include "core/stats.h"
#include "script/luabinder.h"

namespace luabindings {

using luabinder::bind_fun;

// Scripts hand over text as std::string; the services take views of it.
void registerCryptTable()
{
    g_lua.registerGlobalTable("g_crypt");
    g_lua.bindSingletonFunction("g_crypt", "genUUID", &Crypt::genUUID, &g_crypt);
    // The string belongs to the call: a view of it is valid until setMachineUUID returns and no
    // longer, so the service has to copy what it wants to keep. The same holds for the other text
    // wrappers in this table.
    g_lua.bindSingletonFunction("g_crypt", "setMachineUUID", bind_fun([](const std::string& uuid) { return g_crypt.setMachineUUID(uuid); }));
    g_lua.bindSingletonFunction("g_crypt", "getMachineUUID", &Crypt::getMachineUUID, &g_crypt);
    // The second argument is fixed to true here and in decrypt below, so a script passes only the
    // text and both directions run under the same setting. Change the two together, or text
    // encrypted by one entry is no longer decrypted under the setting it was made with.
    g_lua.bindSingletonFunction("g_crypt", "encrypt", bind_fun([](const std::string& text) { return g_crypt.encrypt(text, true); }));
    g_lua.bindSingletonFunction("g_crypt", "decrypt", bind_fun([](const std::string& text) { return g_crypt.decrypt(text, true); }));
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPublicKey", &Crypt::rsaSetPublicKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaGetSize", &Crypt::rsaGetSize, &g_crypt);
    // The script chooses the letter case of the result with its second argument; sha256 below
    // offers no such choice.
    g_lua.bindSingletonFunction("g_crypt", "crc32", bind_fun([](const std::string& text, bool upperCase) { return g_crypt.crc32(text, upperCase); }));
    g_lua.bindSingletonFunction("g_crypt", "sha256", bind_fun([](const std::string& text) { return g_crypt.sha256(text); }));
}

// Scripts can read the clock but get no entry to set it. The plain and the real readings are
// separate members, so when two readings are subtracted to measure a duration, take both from the
// same function.
void registerClockTable()
{
    g_lua.registerGlobalTable("g_clock");
    g_lua.bindSingletonFunction("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "seconds", &Clock::seconds, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMillis", &Clock::realMillis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMicros", &Clock::realMicros, &g_clock);
}

void registerLoggerTable()
{
    g_lua.registerGlobalTable("g_logger");
    // The general form, where the script supplies the level. The debug, info, warning and error
    // entries below call the same log function with the level filled in: info("x") ends up as
    // log(Fw::LogInfo, "x"), so a change in Logger::log reaches all of them.
    g_lua.bindSingletonFunction("g_logger", "log", bind_fun([](Fw::LogLevel level, const std::string& text) { g_logger.log(level, text); }));
    g_lua.bindSingletonFunction("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLogFile", bind_fun([](const std::string& file) { g_logger.setLogFile(file); }));
    g_lua.bindSingletonFunction("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "debug", bind_fun([](const std::string& text) { g_logger.log(Fw::LogDebug, text); }));
    g_lua.bindSingletonFunction("g_logger", "info", bind_fun([](const std::string& text) { g_logger.log(Fw::LogInfo, text); }));
    g_lua.bindSingletonFunction("g_logger", "warning", bind_fun([](const std::string& text) { g_logger.log(Fw::LogWarning, text); }));
    g_lua.bindSingletonFunction("g_logger", "error", bind_fun([](const std::string& text) { g_logger.log(Fw::LogError, text); }));
    // Goes to Logger::fatal and not to log with a level, as the four entries above do. Anything
    // fatal does besides writing the message is therefore kept for script calls too.
    g_lua.bindSingletonFunction("g_logger", "fatal", bind_fun([](const std::string& text) { g_logger.fatal(text); }));
    g_lua.bindSingletonFunction("g_logger", "setLevel", &Logger::setLevel, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "getLevel", &Logger::getLevel, &g_logger);
}

// The logic thread's dispatcher; script functions arrive as native callbacks.
void registerDispatcherTable()
{
    g_lua.registerGlobalTable("g_dispatcher");
    g_lua.bindSingletonFunction("g_dispatcher", "addEvent", &EventDispatcher::addEvent, &g_dispatcher);
    // The native addEventEx takes a name for the event ahead of the callback, as the call
    // addEventEx("Event", ...) in the shader table shows. A script has to pass its arguments in
    // that order as well.
    g_lua.bindSingletonFunction("g_dispatcher", "addEventEx", &EventDispatcher::addEventEx, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "scheduleEvent", &EventDispatcher::scheduleEvent, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "scheduleEventEx", &EventDispatcher::scheduleEventEx, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "cycleEvent", &EventDispatcher::cycleEvent, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "cycleEventEx", &EventDispatcher::cycleEventEx, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "deferEvent", &EventDispatcher::deferEvent, &g_dispatcher);
    // The script name and the native name differ here: deferEventEx calls deferEventNamed, while
    // the other Ex entries call members of the same name. A search for the script name in the
    // dispatcher will not find it.
    g_lua.bindSingletonFunction("g_dispatcher", "deferEventEx", &EventDispatcher::deferEventNamed, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "getEventCount", &EventDispatcher::getEventCount, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "getScheduledEventCount", &EventDispatcher::getScheduledEventCount,
                                &g_dispatcher);
}

// Every entry acts on the single g_stats object, so when one script pauses or clears the
// statistics, the other scripts that read them are affected too.
void registerStatsTable()
{
    g_lua.registerGlobalTable("g_stats");
    g_lua.bindSingletonFunction("g_stats", "types", &Stats::types, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "get", &Stats::get, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clear", &Stats::clear, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clearAll", &Stats::clearAll, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "pause", &Stats::pause, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "resume", &Stats::resume, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "getSlow", &Stats::getSlow, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clearSlow", &Stats::clearSlow, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "getSleepTime", &Stats::getSleepTime, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "resetSleepTime", &Stats::resetSleepTime, &g_stats);
    // The lambda sets the script-side signature to a whole number and a flag. Both have to come
    // from the script, as a default value on the native function does not apply when both
    // arguments are passed on.
    g_lua.bindSingletonFunction("g_stats", "getWidgetsInfo", bind_fun([](int limit, bool pretty) { return g_stats.getWidgetsInfo(limit, pretty); }));
}

// Neither class gets a create function, so scripts can't construct events through them; they make
// events by way of the dispatcher's table.
void registerEventClasses()
{
    g_lua.registerClass<Event>("Event");
    g_lua.bindClassMemberFunction<Event>("cancel", &Event::cancel);
    g_lua.bindClassMemberFunction<Event>("execute", &Event::execute);
    g_lua.bindClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    g_lua.bindClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    // Event is named as the base, so it has to be registered first. A scheduled event then answers
    // cancel or isExecuted through the functions bound to Event, and ticks or delay through its
    // own, without the shared ones being bound twice.
    g_lua.registerClass<ScheduledEvent, Event>("ScheduledEvent");
    g_lua.bindClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.bindClassMemberFunction<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.bindClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.bindClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}

} // namespace luabindings
