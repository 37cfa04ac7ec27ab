// Particle files through g_particles and the running systems: keys and defaults,
// the loading errors, fixed steps with their remainder, emitters, affectors,
// colours, sizes and the physics cut-off, exact under a fixed seed.
#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.h"
#include "core/resourcemanager.h"
#include "core/stdext/random.h"
#include "graphics/attractionaffector.h"
#include "graphics/gravityaffector.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "graphics/particlemanager.h"
#include "support/logmarker.h"
#include "support/tempdir.h"

using testsupport::writeFile;

namespace {

constexpr int64_t Start = 100'000'000; // clock micros at the start of every test

// Files that write() puts under m_root become visible to importParticle because SetUp adds that
// directory to the resource search path. The particle manager, the textures and the clock are
// globals, so the fixture resets or empties them around each test; otherwise counts such as
// getEffects().size() would depend on which test ran before.
class ParticleFiles : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        // Pins the clock, so the number of steps a system runs follows from the times a test sets
        // and not from how fast the machine is.
        g_clock.setMicrosForTesting(Start);
        g_particles.terminate();
    }
    void TearDown() override
    {
        // The global managers are emptied while the base class's file system still stands; the
        // base teardown comes last.
        g_particles.terminate();
        g_textures.clearCache();
        VirtualFileSystemTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) { writeFile(m_root / name, text); }
    // Takes seconds after Start, not absolute time: at(0.05) sets the clock to 100,050,000 micros.
    // The product is cut to whole micros.
    static void at(double seconds) { g_clock.setMicrosForTesting(Start + static_cast<int64_t>(seconds * 1e6)); }
};

// A particle with fixed values (every range collapsed) for exact checks.
const char* const FixedParticle = R"(Particle
  name: dot
  position-radius: 0
  velocity: 0
  acceleration: 0
  duration: 5
  size: 4 4
)";

TEST_F(ParticleFiles, KeysDefaultsAndAngles)
{
    // "plain" gives nothing but its name, so what is read back from it is the set of defaults;
    // "angled" overrides a selection of keys, and what it leaves out must keep the default.
    write("types.qxps", R"(Particle
  name: plain
Particle
  name: angled
  velocity-angle: 90
  max-position-angle: 180
  random-size-multiplier: 0.5 2
  start-size: 10 12
  colors: red blue
  colors-stops: 0 1
  composition-mode: addition
Effect
  name: fx
  description: a test
)");
    ASSERT_TRUE(g_particles.importParticle("types")); // ".qxps" added
    // The result is held in a local on purpose: the last check compares it with the object that a
    // second import stores under the same name.
    const auto plain = g_particles.getParticleType("plain");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->colors.size(), 1u);
    EXPECT_EQ(plain->colors[0].rgba(), Color(255, 255, 255, 128).rgba()) << "white with alpha 128";
    EXPECT_EQ(plain->colorsStops, std::vector<float>{0.0f});
    EXPECT_EQ(plain->maxPositionRadius, 3.0f);
    // The default is not passed through the degree conversion that parsed angles get, so it is 360
    // and not 6.28. The hand calculation in ExactUnderAFixedSeed relies on this when it feeds
    // values from 0 to 360 straight into cos.
    EXPECT_EQ(plain->maxVelocityAngle, 360.0f) << "the default stays the stored 360";
    EXPECT_EQ(plain->ignorePhysicsAfter, -1.0f);

    const auto angled = g_particles.getParticleType("angled");
    ASSERT_TRUE(angled);
    // Angles read from a file are turned from degrees into radians: 90 * 0.017453294 is about
    // 1.5708. The comparison is exact, so the expected value has to use the same float factor.
    EXPECT_EQ(angled->minVelocityAngle, 90.0f * 0.017453294f);
    EXPECT_EQ(angled->minPositionAngle, 0.0f);
    EXPECT_EQ(angled->maxPositionAngle, 180.0f * 0.017453294f);
    // The two numbers of the key are the minimum and the maximum, in that order.
    EXPECT_EQ(angled->minSizeMultiplier, 0.5f);
    EXPECT_EQ(angled->maxSizeMultiplier, 2.0f);
    EXPECT_EQ(angled->startSize, Size(10, 12));
    // The file sets just the start size, so the final size keeps its default.
    EXPECT_EQ(angled->finalSize, Size(32, 32));
    EXPECT_EQ(angled->colors.size(), 2u);
    EXPECT_EQ(angled->compositionMode, 2);

    const auto& types = g_particles.getEffectsTypes();
    ASSERT_EQ(types.count("fx"), 1u);
    EXPECT_EQ(types.at("fx")->getDescription(), "a test");

    // A second import replaces the types with new objects of the same names.
    ASSERT_TRUE(g_particles.importParticle("types.qxps"));
    // The old object is still held by plain, so its address cannot be reused, and a different
    // pointer proves that a new object was stored.
    EXPECT_NE(g_particles.getParticleType("plain"), plain);
}

TEST_F(ParticleFiles, ErrorsKeepWhatWasStoredBefore)
{
    // Two colours with a single stop make the middle type invalid. It stands between two valid
    // ones to show what an error does to the types before and after it.
    write("bad.qxps", R"(Particle
  name: first
Particle
  name: broken
  colors: red blue
  colors-stops: 0
Particle
  name: later
)");
    testsupport::LogMarker log;
    EXPECT_FALSE(g_particles.importParticle("bad"));
    EXPECT_EQ(log.count("particle colors must be equal to colorstops-1", Fw::LogError), 1);
    EXPECT_EQ(log.count("Could not load particles file", Fw::LogError), 1);
    // An import is not all or nothing: types are stored as they are read, the faulty one is
    // dropped, and reading stops there, so "later" is never registered.
    EXPECT_TRUE(g_particles.getParticleType("first"));
    EXPECT_FALSE(g_particles.getParticleType("broken"));
    EXPECT_FALSE(g_particles.getParticleType("later"));

    // A word where a number is expected and a file that does not exist both come back as false;
    // neither lets an exception reach the caller.
    write("number.qxps", "Particle\n  name: n\n  velocity: fast\n");
    EXPECT_FALSE(g_particles.importParticle("number"));
    EXPECT_FALSE(g_particles.importParticle("missing"));

    log.mark();
    // An unknown name gives an empty result and must not leave a half-made entry in the running
    // list, which the last check confirms.
    EXPECT_FALSE(g_particles.createEffect("nothing"));
    EXPECT_TRUE(log.contains("Failed to create effect 'nothing': effect type not found", Fw::LogError));
    EXPECT_TRUE(g_particles.getEffects().empty());
}

TEST_F(ParticleFiles, EffectsResolveTypesDeclaredLaterAndSkipUnknownAffectors)
{
    // FixedParticle is appended after the effect, so "dot" is used before it is declared. "ghost"
    // is declared nowhere, which spoils the second system while the first one is valid.
    write("fx.qxps", std::string(R"(Effect
  name: fx
  System
    Emitter
      particle-type: dot
    GravityAffector
      angle: 90
    WindAffector
      strength: 3
    AttractionAffector
      repelish: true
  System
    Emitter
      particle-type: ghost
)") + FixedParticle);
    // The import succeeds in spite of "ghost", because emitter type names are looked up when
    // createEffect builds the systems and not while the file is read.
    ASSERT_TRUE(g_particles.importParticle("fx"));
    testsupport::LogMarker log;
    EXPECT_FALSE(g_particles.createEffect("fx")) << "the second system names no registered type";
    EXPECT_TRUE(log.contains("Failed to create effect 'fx': emitter didn't provide a valid particle type", Fw::LogError)
                || log.count("emitter didn't provide a valid particle type", Fw::LogError) == 1);

    // The same first system on its own, so that the effect can be created and its affectors
    // inspected.
    write("fx2.qxps", std::string(R"(Effect
  name: fx2
  System
    Emitter
      particle-type: dot
    GravityAffector
      angle: 90
    WindAffector
      strength: 3
    AttractionAffector
      repelish: true
)") + FixedParticle);
    ASSERT_TRUE(g_particles.importParticle("fx2"));
    const auto effect = g_particles.createEffect("fx2");
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect->getSystems().size(), 1u);
    const auto& affectors = effect->getSystems()[0]->getAffectors();
    // Three affector blocks give two objects: the unknown WindAffector is left out without failing
    // the effect, and the others keep their file order, gravity in front and attraction at the
    // back.
    ASSERT_EQ(affectors.size(), 2u);
    auto gravity = std::dynamic_pointer_cast<GravityAffector>(affectors.front());
    auto attraction = std::dynamic_pointer_cast<AttractionAffector>(affectors.back());
    ASSERT_TRUE(gravity && attraction);
    EXPECT_EQ(gravity->angle, 90.0f * 0.017453294f);
    // The block sets an angle only, so the strength is the default; likewise the attraction block
    // below sets repelish and keeps its default acceleration.
    EXPECT_EQ(gravity->gravity, 9.8f);
    EXPECT_TRUE(attraction->repelish);
    EXPECT_EQ(attraction->acceleration, 32.0f);
    EXPECT_EQ(g_particles.getEffects().size(), 1u);
}

TEST_F(ParticleFiles, TexturesWaitForTheFirstDrawOnTheMainThread)
{
    // savePNG writes through the resource manager, so the write directory has to be the same
    // directory that is searched when the particle file asks for "spark".
    ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
    Image(Size(4, 4), 4).savePNG("/spark.png");
    write("textured.qxps", "Particle\n  name: lit\n  texture: spark\n  composition-mode: glow\n");
    testsupport::LogMarker log;
    ASSERT_TRUE(g_particles.importParticle("textured"));
    const auto type = g_particles.getParticleType("lit");
    ASSERT_TRUE(type && type->texture);
    EXPECT_EQ(type->compositionMode, 0) << "an unknown mode leaves it unchanged";
    EXPECT_EQ(type->texture->getId(), 0u) << "no GL object is made on the logic thread";
    EXPECT_TRUE(type->texture->hasPendingImage()) << "the first draw uploads it";
    EXPECT_TRUE(type->texture->isSmooth());
    EXPECT_TRUE(log.lines(Fw::LogWarning).empty()) << "no refused GL call";
}

TEST_F(ParticleFiles, StepsCarryTheRemainder)
{
    // The system counts from the time it is given, here the pinned clock, so the first at() below
    // is exactly 10 ms later.
    ParticleSystem system(g_clock.seconds());
    auto emitter = std::make_shared<ParticleEmitter>();
    emitter->particleType = std::make_shared<ParticleType>();
    // With no particles per burst the emitter still advances its elapsedTime, which makes that
    // field a plain counter of the steps that ran.
    emitter->burstCount = 0;
    system.addEmitter(emitter);

    at(0.01);
    system.update();
    EXPECT_EQ(emitter->elapsedTime, 0.0f) << "below one step nothing runs";
    at(0.05);
    system.update();
    // 0.05 s holds three whole steps of 0.0166 s, which is 0.0498 s, so elapsedTime is a sum of
    // steps and not the time that really passed.
    EXPECT_FLOAT_EQ(emitter->elapsedTime, 3 * 0.0166f);
    // 0.05 - 0.0498 = 0.0002 s is left for the next update. Were it dropped, systems would slowly
    // fall behind the clock. The tolerance leaves room for rounding at clock values near 100 s.
    EXPECT_NEAR(g_clock.seconds() - system.getLastUpdateTime(), 0.0002f, 2e-5f) << "the remainder carries over";
}

// Emits bursts of one particle and counts them step by step.
struct BurstRun
{
    // Seconds before the first burst, bursts per second, and seconds of activity counted from the
    // end of the delay; a negative duration never ends.
    float delay, rate, duration;
};

TEST_F(ParticleFiles, EmitterTiming)
{
    for (const BurstRun run : {BurstRun{1.0f, 2.0f, -1.0f}, BurstRun{1.0f, 2.0f, 2.0f}}) {
        // This system starts at time 0 and the loop sets the clock directly, so the Start offset
        // plays no part here.
        ParticleSystem system(0.0f);
        auto emitter = std::make_shared<ParticleEmitter>();
        emitter->particleType = std::make_shared<ParticleType>();
        // Particles live far longer than the 5 s simulated, so none expires and a change in the
        // particle count can only mean a new burst.
        emitter->particleType->minDuration = emitter->particleType->maxDuration = 100.0f;
        emitter->burstCount = 1;
        emitter->delay = run.delay;
        emitter->burstRate = run.rate;
        emitter->duration = run.duration;
        system.addEmitter(emitter);

        std::vector<int> burstSteps;
        size_t last = 0;
        // One emitter step per update: the clock moves a little more than a step.
        for (int tick = 1; tick <= 300; ++tick) {
            g_clock.setMicrosForTesting(static_cast<int64_t>(tick) * 16700);
            system.update();
            if (system.getParticles().size() != last) {
                // The step is worked out from elapsedTime and not from tick, because the 100
                // micros by which each tick exceeds a step add up to an extra step after about 166
                // ticks. The test's own pointer keeps the emitter readable after the system has
                // dropped it.
                burstSteps.push_back(static_cast<int>(std::lround(emitter->elapsedTime / Particle::Step)));
                last = system.getParticles().size();
            }
        }
        ASSERT_GE(burstSteps.size(), 2u);
        // The first burst in the step that first passes 1 s, then every 0.5 s.
        EXPECT_EQ(burstSteps[0], 61) << "61 * 0.0166 = 1.0126 s";
        // 0.5 s is 30.1 steps, so the gap is 30 or 31 steps depending on rounding; one step of
        // tolerance covers both.
        EXPECT_NEAR((burstSteps[1] - burstSteps[0]) * 0.0166, 0.5, 0.0166);
        if (run.duration > 0) {
            EXPECT_TRUE(system.getEmitters().empty()) << "duration 2 after delay 1 ends at 3 s";
            // The burst that would fall on 3 s is not made, since the emitter ends there.
            EXPECT_EQ(burstSteps.size(), 4u) << "bursts at 1, 1.5, 2, 2.5 s";
        } else {
            EXPECT_EQ(system.getEmitters().size(), 1u) << "no duration: never ends";
            // 300 ticks of 16.7 ms cover 301 steps, or 4.997 s: bursts at 1, 1.5 and so on up to
            // 4.5 s, while the one at 5 s is just out of reach.
            EXPECT_EQ(burstSteps.size(), 8u);
        }
    }
}

// A file that asks for endless bursts of endless particles, and a particle whose
// tiny negative duration asks its size to change beyond any integer.
TEST_F(ParticleFiles, HostileFilesAreHeldToTheStepLimits)
{
    // "flood" tests the limits on the number of particles, "flash" the limit on how fast a size
    // changes. The rate of 0.001 puts the second flash burst 1000 s away, so exactly one such
    // particle exists.
    write("hostile.qxps", R"(Particle
  name: flood
  duration: 100
  position-radius: 0
Particle
  name: flash
  duration: -0.000000000000000000000000000001
  start-size: 32 32
  final-size: 0 0
  position-radius: 0
  velocity: 0
  acceleration: 0
Effect
  name: hostile
  System
    Emitter
      burst-rate: 1000000000
      burst-count: 1000000000
      particle-type: flood
  System
    Emitter
      burst-count: 1
      burst-rate: 0.001
      particle-type: flash
)");
    ASSERT_TRUE(g_particles.importParticle("hostile"));
    testsupport::LogMarker log;
    const auto effect = g_particles.createEffect("hostile");
    ASSERT_TRUE(effect);
    // References to the live lists, so each later size check sees the current state; effect keeps
    // the systems behind them alive.
    const auto& flood = effect->getSystems()[0]->getParticles();
    const auto& flash = effect->getSystems()[1]->getParticles();

    // 17 ms is just over one step of 16.6 ms, so a single step has to deal with the whole demand.
    at(0.017);
    g_particles.poll();
    EXPECT_EQ(flood.size(), static_cast<size_t>(ParticleEmitter::MaxParticlesPerStep)) << "one step";
    // One update per step until the system is full, then past it.
    for (int step = 2; step <= 80; ++step) {
        at(step * 0.0167);
        g_particles.poll();
    }
    EXPECT_EQ(flood.size(), ParticleEmitter::MaxLiveParticles);
    // The limits are hit in step after step, yet each is reported once, so such a file cannot fill
    // the log.
    EXPECT_EQ(log.count("are due in one step; at most 1000 bursts and 1000 particles are made per step",
                        Fw::LogWarning),
              1);
    EXPECT_EQ(log.count("particle type 'flood': a system holds at most 10000 particles", Fw::LogWarning), 1);

    // The size changes at the limited rate until it reaches the longest side.
    ASSERT_EQ(flash.size(), 1u);
    // A negative duration means the particle never finishes. It also turns the sign of the size
    // rate: (0 - 32) / -1e-30 is a huge positive number, so the particle grows although its final
    // size is 0.
    const Particle& p = *flash.front();
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.size, Size(Particle::MaxSide, Particle::MaxSide)) << "a million pixels a second for a second";
    EXPECT_EQ(p.rect.width(), Particle::MaxSide);
    EXPECT_EQ(Particle::sizeRate(32, 0, -1e-30f), Particle::MaxSizeRate);
    // (0 - 32) / 3 = -10.67, truncated toward zero to -10.
    EXPECT_EQ(Particle::sizeRate(32, 0, 3.0f), -10) << "ordinary rates are untouched";
    EXPECT_EQ(log.count("particle type 'flash': a duration of", Fw::LogWarning), 1);
    g_particles.removeEffect(effect);
}

// A still particle with one colour and equal start and final sizes, so a test sees change just in
// the property it sets itself.
Particle particleOf(float duration)
{
    Particle p;
    p.duration = duration;
    p.colors = {Color(255, 255, 255, 128)};
    p.colorsStops = {0.0f};
    p.startSize = p.finalSize = Size(4, 4);
    return p;
}

TEST(ParticleTest, ColourSizeAndPhysicsCutOff)
{
    Particle colour = particleOf(1.0f);
    colour.colors = {Color(255, 0, 0), Color(0, 0, 255)};
    colour.colorsStops = {0.0f, 1.0f};
    while (colour.elapsedTime < 0.49f)
        colour.update();
    colour.update();
    // The tolerance is slightly more than one step (0.0166) of the one-second fade, because steps
    // do not land exactly on 0.5 s.
    EXPECT_NEAR(colour.color.rF(), 0.5f, 0.02f) << "purple halfway";
    EXPECT_NEAR(colour.color.bF(), 0.5f, 0.02f);
    EXPECT_EQ(colour.color.gF(), 0.0f);

    Particle shrink = particleOf(3.0f);
    shrink.startSize = Size(32, 32);
    shrink.finalSize = Size(0, 0);
    while (shrink.elapsedTime < 1.0f)
        shrink.update();
    shrink.update();
    EXPECT_EQ(shrink.size, Size(22, 22)) << "10 pixels per second: the rate truncated from 10.67";

    // Speed 100 on both axes for half a second gives about 50 pixels of travel. The size goes from
    // 10 to 20 over 2 s, or 5 pixels a second, and is meant to go on after the movement stops.
    Particle cut = particleOf(2.0f);
    cut.velocity = TPoint<float>(100.0f, 100.0f);
    cut.ignorePhysicsAfter = 0.5f;
    cut.startSize = Size(10, 10);
    cut.finalSize = Size(20, 20);
    while (cut.elapsedTime < 0.5f)
        cut.update();
    const TPoint<float> stopped = cut.position;
    const Size sizeAtCut = cut.size;
    // 20 steps are 0.33 s, enough for more than one whole pixel of growth at 5 pixels a second, so
    // the width must differ.
    for (int i = 0; i < 20; ++i)
        cut.update();
    EXPECT_EQ(cut.position, stopped) << "no movement after the cut-off";
    EXPECT_GT(stopped.x, 40.0f);
    EXPECT_LT(stopped.y, -40.0f) << "positive y velocity moves up the screen";
    EXPECT_GT(cut.size.width(), sizeAtCut.width()) << "size keeps changing";

    // Another 3.3 s carries the particle well past its duration of 2 s.
    for (int i = 0; i < 200; ++i)
        cut.update();
    EXPECT_TRUE(cut.finished);
}

TEST(ParticleTest, Affectors)
{
    GravityAffector gravity;
    // An affector does nothing until it is active, as the idle case at the end shows, so tests
    // that call updateParticle directly must switch it on.
    gravity.active = true;
    Particle falling = particleOf(5.0f);
    for (int i = 0; i < 30; ++i) {
        // The affector changes the velocity and update() then moves the particle with it, so both
        // calls are needed in each step.
        gravity.updateParticle(falling, Particle::Step);
        falling.update();
    }
    EXPECT_GT(falling.position.y, 0.0f) << "the default gravity pulls down the screen";
    EXPECT_NEAR(falling.position.x, 0.0f, 0.01f);

    AttractionAffector repel;
    repel.active = true;
    repel.repelish = true;
    repel.position = Point(0, 0);
    Particle pushed = particleOf(5.0f);
    // Placed to the right of the affector's centre, so being pushed away shows as a growing x.
    pushed.position = TPoint<float>(10.0f, 0.0f);
    for (int i = 0; i < 30; ++i) {
        repel.updateParticle(pushed, Particle::Step);
        pushed.update();
    }
    EXPECT_GT(pushed.position.x, 10.0f) << "repelish pushes away";

    AttractionAffector idle;
    Particle still = particleOf(5.0f);
    still.position = TPoint<float>(10.0f, 0.0f);
    idle.updateParticle(still, Particle::Step);
    EXPECT_EQ(still.velocity.x, 0.0f) << "an inactive affector does nothing";
}

TEST_F(ParticleFiles, ExactUnderAFixedSeed)
{
    write("seeded.qxps", R"(Particle
  name: spark
  duration: 2
Effect
  name: sparks
  System
    Emitter
      burst-count: 5
      particle-type: spark
)");
    ASSERT_TRUE(g_particles.importParticle("seeded"));

    auto runOnce = [&] {
        // Random draws and the start time both feed the result, so each run resets the two before
        // the effect is created.
        stdext::random_engine().seed(1234);
        g_clock.setMicrosForTesting(Start);
        const auto effect = g_particles.createEffect("sparks");
        std::vector<float> out;
        g_clock.setMicrosForTesting(Start + 170'000); // ten steps in one update
        g_particles.poll();
        // Four values per particle: x at index 0, y at 1, horizontal velocity at 2 and duration at
        // 3. The checks by hand below use these indexes, and five particles give 20 values.
        for (const auto& p : effect->getSystems()[0]->getParticles())
            out.insert(out.end(), {p->position.x, p->position.y, p->velocity.x, p->duration});
        g_particles.removeEffect(effect);
        return out;
    };
    const auto first = runOnce();
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(runOnce(), first);

    // The first particle by hand: radius, angle, then duration, speed, angle, ...
    stdext::random_engine().seed(1234);
    // The calls must follow the emitter's order, since each draw depends on those before it. Even
    // the duration, whose range is a single value, keeps its place so that the later draws line
    // up.
    const float r = particleRandom(0.0f, 3.0f);
    const float theta = particleRandom(0.0f, 360.0f);
    const float duration = particleRandom(2.0f, 2.0f);
    const float v = particleRandom(32.0f, 64.0f);
    const float phi = particleRandom(0.0f, 360.0f);
    const float acc = particleRandom(32.0f, 64.0f);
    const float psi = particleRandom(0.0f, 360.0f);
    EXPECT_EQ(first[3], duration);
    float vx = std::cos(phi) * v;
    // The starting offset is cut to whole pixels before any movement is added.
    float x = static_cast<float>(static_cast<int>(std::cos(theta) * r));
    for (int i = 0; i < 10; ++i) { // emitted and moved in the first of ten steps
        // The position moves with the old velocity before the acceleration is added. Swapping the
        // two lines, or using another step constant, would break the exact comparison below.
        x += vx * 0.0166f;
        vx += std::cos(psi) * acc * 0.0166f;
    }
    EXPECT_EQ(first[2], vx);
    EXPECT_EQ(first[0], x);
}

} // namespace
