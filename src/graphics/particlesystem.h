#pragma once
// One particle system of a running effect, advanced by the logic thread in fixed
// steps of 0.0166 seconds. Emitters, affectors and particles arrive with the
// particle files; a system that has none of them has ended.
#include <memory>

class ParticleSystem
{
public:
    static constexpr float Step = 0.0166f;

    ParticleSystem(); // last update now
    explicit ParticleSystem(float lastUpdateTime); // seconds of the application clock

    // Advances the system when at least one step has passed since the last update.
    void update();

    bool hasFinished() const { return m_finished; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }

private:
    bool m_finished = false;
    float m_lastUpdateTime;
};

using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
