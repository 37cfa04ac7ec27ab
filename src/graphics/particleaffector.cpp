/*
 * Gives an affector its time window and moves its clock through it. Loading draws a delay and a
 * duration; stepping then marks the affector active after the delay and finished at the end of the
 * window.
 */
#include "graphics/particleaffector.h"

#include "core/qxmlnode.h"
#include "graphics/particle.h"
#include "graphics/particletype.h"

void ParticleAffector::load(const std::shared_ptr<QXMLNode>& node)
{
    float minDelay = 0.0f, maxDelay = 0.0f, minDuration = -1.0f, maxDuration = -1.0f;
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        const std::string& tag = child->tag();
        if (tag == "delay")
            minDelay = maxDelay = child->value<float>();
        else if (tag == "min-delay")
            minDelay = child->value<float>();
        else if (tag == "max-delay")
            maxDelay = child->value<float>();
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
    }
    delay = particleRandom(minDelay, maxDelay);
    duration = particleRandom(minDuration, maxDuration);
}

void ParticleAffector::step()
{
    // A negative duration, the result when no duration key is given, never ends.
    if (duration < 0.0f || elapsedTime < delay + duration) {
        // The strict test leaves a zero delay inactive on the first step, when the clock is still
        // 0.
        if (delay < elapsedTime)
            active = true;
        elapsedTime += Particle::Step;
    } else {
        finished = true;
    }
}
