#include "net/proxymanager.h"

ProxyManager g_proxy;

ProxyManager::ProxyManager() : m_workGuard(asio::make_work_guard(m_ioService)) {}

void ProxyManager::runIoThread() { m_ioService.run(); }

void ProxyManager::clear() {}

void ProxyManager::releaseKeepAlive() { m_workGuard.reset(); }

void ProxyManager::stop() { m_ioService.stop(); }
