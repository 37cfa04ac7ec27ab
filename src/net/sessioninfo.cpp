/*
 * Keeps the version in a relaxed atomic, which orders no other memory, and the name under a mutex,
 * handing out a copy made while the lock is held.
 */
#include "net/sessioninfo.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<uint16_t> s_clientVersion{0};
std::mutex s_worldNameMutex;
std::string s_worldName;
} // namespace

namespace net {

uint16_t clientVersion() { return s_clientVersion.load(std::memory_order_relaxed); }
void setClientVersion(uint16_t version) { s_clientVersion.store(version, std::memory_order_relaxed); }

std::string worldName()
{
    std::lock_guard lock(s_worldNameMutex);
    return s_worldName;
}

void setWorldName(std::string name)
{
    std::lock_guard lock(s_worldNameMutex);
    s_worldName = std::move(name);
}

} // namespace net
