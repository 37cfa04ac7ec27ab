#include "game/session/game.h"

#include "core/stdext/exception.h"
#include "game/map/map.h"

Game g_game;

namespace {
constexpr size_t ProtobufDisabledFeature = 100;
constexpr uint16_t FirstProtobufVersion = 1281;
} // namespace

void Game::resetGameStates()
{
    m_online = false;
    g_map.resetAwareRange();
}

bool Game::isUsingProtobuf() const
{
    return m_protocolVersion >= FirstProtobufVersion && !getFeature(ProtobufDisabledFeature);
}

bool Game::getFeature(size_t feature) const { return feature < FeatureCount && m_features.test(feature); }

void Game::setFeature(size_t feature, bool enabled)
{
    if (feature >= FeatureCount)
        throw stdext::exception("game feature {} is out of range", feature);
    m_features.set(feature, enabled);
}
