// Attachable objects: attaching and detaching effects with their events and timers,
// loop and duration detaches, clearing, widgets and the map's table, handlers that
// detach while they run, the owner's end, and the light pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bindings/clientbindings.h"
#include "drawrecording.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/things/attachableobject.h"
#include "game/things/item.h"
#include "graphics/particlemanager.h"
#include "support/logmarker.h"
#include "support/luatest.h"
#include "thingtypes.h"
#include "ui/uiwidget.h"

namespace {

using drawrecording::setMillis;

// Fixture that lets C++ and Lua watch the same owner. SetUp publishes m_owner as the Lua global
// owner and creates the table events; the handlers installed by effect() and widget() append to
// that table, and a test compares the joined result of events() with the order it expects. Time
// stands still until setMillis moves it, and work that was put off, such as an effect's onAttach,
// runs when the test calls g_dispatcher.poll().
class AttachableObjectTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_lua.init();
        g_things.init();
        // A base must be registered before the class that names it: AttachableObject, then Thing,
        // then Item. Through that chain a script can call methods like attachEffect on the Item
        // behind owner, so this has to come before setGlobal pushes it.
        clientbindings::registerAttachableObjectClass();
        clientbindings::registerAttachedEffectClass();
        g_lua.registerClass<Thing, AttachableObject>("Thing");
        g_lua.registerClass<Item, Thing>("Item");
        g_lua.registerClass<UIWidget>("UIWidget");
        m_owner = std::make_shared<Item>();
        setGlobal("owner", m_owner);
        run("events = {}");
    }

    void TearDown() override
    {
        // The fixture drops its reference while the things and Lua are still up, since an owner's
        // end can touch widgets and script objects. The rest is taken down in the reverse order of
        // SetUp.
        m_owner.reset();
        g_things.terminate();
        g_lua.terminate();
        DrawTest::TearDown();
    }

    // luavalue_push leaves the object on the Lua stack and setGlobal takes it from there, so the
    // two calls must stay together. Using the same name again replaces the earlier global.
    template<typename T>
    void setGlobal(const std::string& name, const std::shared_ptr<T>& object)
    {
        luavalue_push(object);
        g_lua.setGlobal(name);
    }

    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "=test");
        g_lua.protectedCall(0, 0);
    }

    // An empty table joins to an empty string, which is how the tests state that no handler has
    // run.
    std::string events()
    {
        g_lua.loadBuffer("return table.concat(events, ',')", "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<std::string>();
    }

    // An effect named in the events; its handlers note the owner they are given.
    AttachedEffectPtr effect(const std::string& name)
    {
        auto e = std::make_shared<AttachedEffect>();
        setGlobal(name, e);
        // The name is pasted into Lua source, so it must be a valid identifier. A handler given
        // something other than the global owner adds ' ?' to its entry, so a plain 'attach a' also
        // proves that the right owner was passed.
        run(name + ".onAttach = function(self, o) table.insert(events, 'attach " + name +
            "' .. (o == owner and '' or ' ?')) end " + name +
            ".onDetach = function(self, o) table.insert(events, 'detach " + name + "' .. (o == owner and '' or ' ?')) end");
        return e;
    }

    // The id serves both as the widget's id and as its Lua global. Tests can therefore look the
    // widget up by id and later replace its handlers from script.
    UIWidgetPtr widget(const std::string& id)
    {
        auto w = std::make_shared<UIWidget>();
        w->setId(id);
        setGlobal(id, w);
        run(id + ".onAttached = function(self, o) table.insert(events, 'attached " + id + "') end " + id +
            ".onDetached = function(self, o) table.insert(events, 'detached " + id + "') end");
        return w;
    }

    std::shared_ptr<Item> m_owner;
};

TEST_F(AttachableObjectTest, OnAttachFiresOnTheNextPassAndADurationDetachesOnce)
{
    const auto a = effect("a");
    a->setDuration(500);
    a->setHideOwner(true);
    m_owner->attachEffect(a);
    EXPECT_EQ(events(), "") << "not inside attachEffect";
    EXPECT_TRUE(m_owner->isOwnerHidden());
    g_dispatcher.poll();
    EXPECT_EQ(events(), "attach a");

    // These two times bracket the 500 ms duration, counted from 100'000: after 499 ms the effect
    // must still be listed, and at 500 ms the poll must have detached it.
    setMillis(100'499);
    g_dispatcher.poll();
    EXPECT_EQ(m_owner->getAttachedEffects().size(), 1u);
    setMillis(100'500);
    g_dispatcher.poll();
    EXPECT_TRUE(m_owner->getAttachedEffects().empty());
    // Hiding the owner came from the effect, so it has to end with the effect; otherwise the owner
    // would stay invisible.
    EXPECT_FALSE(m_owner->isOwnerHidden());
    EXPECT_FALSE(m_owner->detachEffect(a)) << "no longer attached";
    EXPECT_EQ(events(), "attach a,detach a");
}

TEST_F(AttachableObjectTest, DetachingAndClearingFireTheirEventsOnce)
{
    const auto a = effect("a");
    const auto b = effect("b");
    const auto c = effect("c");
    b->setId(42);
    for (const auto& e : {a, b, c})
        m_owner->attachEffect(e);
    // The poll delivers the three pending onAttach events and the table is then emptied, so that
    // later comparisons hold detach events alone.
    g_dispatcher.poll();
    run("events = {}");

    EXPECT_EQ(m_owner->getAttachedEffectById(42), b);
    EXPECT_FALSE(m_owner->detachEffectById(41));
    // A handler that detaches the effect again while its event runs gets false.
    run("b.onDetach = function(self, o) table.insert(events, 'detach b ' .. tostring(o:detachEffect(self))) "
        "table.insert(events, 'still ' .. #o:getAttachedEffects()) end");
    EXPECT_TRUE(m_owner->detachEffectById(42));
    // While onDetach runs, the effect is still in the list, hence 3, yet a nested detach of it is
    // refused. It leaves the list after the handler returns, so the next check finds a and c.
    EXPECT_EQ(events(), "detach b false,still 3");
    EXPECT_EQ(m_owner->getAttachedEffects(), (std::vector<AttachedEffectPtr>{a, c}));

    run("events = {}");
    // Here true means silent: the list is emptied without onDetach. Note that
    // clearAttachedWidgets(true), used further down, does fire its events.
    m_owner->clearAttachedEffects(true);
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(m_owner->getAttachedEffects().empty());

    m_owner->attachEffect(a);
    m_owner->attachEffect(c);
    g_dispatcher.poll();
    run("events = {}");
    // Clearing with events: one per effect in list order, even when a handler
    // attaches another effect meanwhile (that one stays).
    const auto d = effect("d");
    run("a.onDetach = function(self, o) table.insert(events, 'detach a') o:attachEffect(d) end");
    m_owner->clearAttachedEffects(false);
    // The clear covers the effects listed when it began, so d, attached by a's handler, survives.
    // Its own 'attach d' is missing from the events because no poll has run since.
    EXPECT_EQ(events(), "detach a,detach c");
    EXPECT_EQ(m_owner->getAttachedEffects(), (std::vector<AttachedEffectPtr>{d}));
}

TEST_F(AttachableObjectTest, ALoopThatEndsWhileDrawnDetachesOnce)
{
    thingtypes::Description two;
    two.phases = 2;
    two.durations = {{100, 100}, {100, 100}};
    thingtypes::install(thingtypes::make(3, ThingCategoryEffect, two));
    const auto e = effect("e");
    e->setThing(3, ThingCategoryEffect);
    e->setLoop(1);
    m_owner->attachEffect(e);
    g_dispatcher.poll();

    // With two phases of 100 ms the effect is back on phase 0 at 250, which uses up its single
    // loop. The draws at 260 and 270 meet an effect that has already ended but is still attached;
    // they must not queue a second detach.
    for (int64_t t : {0, 100, 200, 250, 260, 270}) {
        setMillis(100'000 + t);
        record(DrawPoolType::MAP, [&] { m_owner->drawAttachedEffect({0, 0}, {0, 0}, nullptr, false); });
    }
    EXPECT_EQ(m_owner->getAttachedEffects().size(), 1u) << "the detach waits for the next pass";
    g_dispatcher.poll();
    EXPECT_TRUE(m_owner->getAttachedEffects().empty());
    EXPECT_EQ(events(), "attach e,detach e");

    // An endless loop never ends.
    const auto endless = effect("endless");
    endless->setThing(3, ThingCategoryEffect);
    m_owner->attachEffect(endless);
    // No setLoop here, so the count keeps its default. The draws from 300 to 1950 ms span several
    // cycles of 200 ms, enough for a wrongly counted loop to show up as a detach.
    for (int64_t t = 300; t < 2'000; t += 50) {
        setMillis(100'000 + t);
        record(DrawPoolType::MAP, [&] { m_owner->drawAttachedEffect({0, 0}, {0, 0}, nullptr, false); });
    }
    g_dispatcher.poll();
    EXPECT_EQ(m_owner->getAttachedEffects().size(), 1u);
}

TEST_F(AttachableObjectTest, DrawsAtTheOwnersPointsAndAddsOnlyLightsInTheLightPass)
{
    thingtypes::FrameRecorder frames;
    thingtypes::install(thingtypes::make(3, ThingCategoryEffect, thingtypes::Description{}));
    const auto below = effect("below");
    below->setThing(3, ThingCategoryEffect);
    const auto follows = effect("follows");
    follows->setThing(3, ThingCategoryEffect);
    follows->setFollowOwner(true);
    follows->setLight({2, 3});
    const auto child = effect("child");
    child->setThing(3, ThingCategoryEffect);
    child->setLight({6, 7});
    child->setOnTop(true);
    follows->attachEffect(child);
    m_owner->attachEffect(below);
    m_owner->attachEffect(follows);

    // The two points differ so that the frames reveal which one was used: below takes the first,
    // follows takes the second because it follows the owner. The pass is for effects that are not
    // on top, so child adds no third frame.
    record(DrawPoolType::MAP, [&] { m_owner->drawAttachedEffect({10, 10}, {20, 20}, nullptr, false); });
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(frames.frames[0].frame.dest, Point(10, 10));
    EXPECT_EQ(frames.frames[1].frame.dest, Point(20, 20));

    // The child is on top: the light pass takes each effect's own entry, children too.
    LightView light;
    light.setDark(true); // sources are collected only at night
    frames.frames.clear();
    record(DrawPoolType::LIGHT, [&] {
        // A null light view must be accepted and add nothing. The two sources expected below
        // therefore come from the second call: colour 3 from follows and 7 from its child, while
        // below has no light set.
        m_owner->addAttachedLights({5, 5}, nullptr);
        m_owner->addAttachedLights({5, 5}, &light);
    });
    ASSERT_EQ(light.getSources().size(), 2u);
    EXPECT_EQ(light.getSources()[0].light.color, 3);
    EXPECT_EQ(light.getSources()[1].light.color, 7);
    for (const auto& f : frames.frames)
        EXPECT_FALSE(f.frame.drawThings);
}

TEST_F(AttachableObjectTest, TheLightTaskRunsBesideTheMapDrawWithoutCountingLoops)
{
    thingtypes::Description two;
    two.phases = 2;
    two.durations = {{100, 100}, {100, 100}};
    thingtypes::install(thingtypes::make(3, ThingCategoryEffect, two));
    const auto e = effect("e");
    e->setThing(3, ThingCategoryEffect);
    e->setLoop(3);
    e->setLight({4, 5});
    const auto child = effect("child");
    child->setThing(3, ThingCategoryEffect);
    child->setLight({1, 2});
    e->attachEffect(child);
    m_owner->attachEffect(e);

    // The light task draws the same effects over and over while the map draw steps
    // the clock through three loops of the two phases.
    std::atomic<bool> done{false};
    // Both counters are written by the light thread and read by the test thread, so they must be
    // atomic. The light view stays local to the thread, and the two threads record into different
    // pools.
    std::atomic<size_t> lights{0};
    std::atomic<size_t> passes{0};
    std::thread lightTask([&] {
        LightView light;
        light.setDark(true); // sources are collected only at night
        while (!done.load()) {
            g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { m_owner->addAttachedLights({1, 1}, &light); });
            g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
            lights += light.getSources().size();
            // The view is emptied after its sources are counted, so lights adds up the sources of
            // separate passes instead of counting old ones again.
            light.clear();
            ++passes;
        }
    });
    std::vector<int8_t> loops;
    // Three loops of two 100 ms phases take about 600 ms; running to 1000 ms in steps of 25 leaves
    // room for the steps that a phase change waits for the next draw.
    for (int64_t t = 0; t <= 1'000; t += 25) {
        setMillis(100'000 + t);
        // Each map frame overlaps at least one light pass.
        const size_t before = passes.load();
        record(DrawPoolType::MAP, [&] { m_owner->drawAttachedEffect({0, 0}, {0, 0}, nullptr, false); });
        // One pass may already have been under way when before was read, so waiting for one would
        // not be enough. The second must have started after the clock was set, and it ends before
        // the clock moves again.
        while (passes.load() < before + 2)
            std::this_thread::yield();
        // Noting the count only when it differs from the last one turns 41 frames into the
        // sequence of values. If light passes also counted loops, a number could be skipped, as in
        // 3, 1, 0.
        if (loops.empty() || loops.back() != e->getLoop())
            loops.push_back(e->getLoop());
    }
    done = true;
    // The flag must be set before the join, or the thread would never leave its loop. The join
    // must come before the poll below, which removes the effect from the list that the light task
    // walks.
    lightTask.join();

    // Each return to phase 0 counts once: 3, 2, 1, then 0 and the effect stops.
    EXPECT_EQ(loops, (std::vector<int8_t>{3, 2, 1, 0}));
    EXPECT_GT(lights.load(), 0u);
    g_dispatcher.poll();
    EXPECT_TRUE(m_owner->getAttachedEffects().empty());
}

TEST_F(AttachableObjectTest, WidgetsAreRecordedOnTheMapAndDetachSafely)
{
    const auto w1 = widget("w1");
    const auto w2 = widget("w2");
    const auto w3 = widget("w3");
    m_owner->attachWidget(w1);
    // Attaching a widget again to the owner it already has changes nothing: one list entry, and
    // one 'attached w1' in the events checked below.
    m_owner->attachWidget(w1);
    EXPECT_EQ(m_owner->getAttachedWidgets().size(), 1u);
    EXPECT_EQ(g_map.getAttachedWidgetOwner(w1), m_owner.get());

    auto other = std::make_shared<Item>();
    testsupport::LogMarker log;
    // The map's table gives a widget a single owner, so a second owner is refused with an error
    // and its list stays empty.
    other->attachWidget(w1);
    EXPECT_TRUE(log.contains("Failed to attach widget w1, this widget is already attached to map.", Fw::LogError));
    EXPECT_TRUE(other->getAttachedWidgets().empty());

    m_owner->attachWidget(w2);
    m_owner->attachWidget(w3);
    // No poll was needed: onAttached runs inside attachWidget, unlike an effect's onAttach, which
    // waits for the next pass.
    EXPECT_EQ(events(), "attached w1,attached w2,attached w3");
    run("events = {}");

    // A handler that detaches again, or clears the owner, while the widget is being
    // detached: each widget is detached once and nothing is left half-removed.
    run("w1.onDetached = function(self, o) table.insert(events, 'detached w1 ' .. tostring(o:detachWidget(self))) "
        "o:detachWidgetById('w3') end");
    EXPECT_TRUE(m_owner->detachWidget(w1));
    // The nested detach of w1 returns false before its entry is written, then w3 is detached
    // completely inside w1's handler. The outer call must cope with its list having shrunk
    // meanwhile.
    EXPECT_EQ(events(), "detached w1 false,detached w3");
    EXPECT_TRUE(w1->isDestroyed());
    EXPECT_TRUE(w3->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(w1));
    EXPECT_EQ(m_owner->getAttachedWidgets(), (std::vector<UIWidgetPtr>{w2}));
    EXPECT_FALSE(m_owner->detachWidgetById("w1"));

    run("events = {}");
    const auto w4 = widget("w4");
    m_owner->attachWidget(w4);
    // Clearing takes the whole list first: a handler finds its neighbours detached.
    run("w2.onDetached = function(self, o) table.insert(events, 'detached w2 ' .. tostring(o:detachWidget(w4))) end");
    m_owner->clearAttachedWidgets(true);
    // w2's handler cannot detach w4 any more and gets false, but w4 still receives its own event
    // afterwards, so no widget is skipped or told twice.
    EXPECT_EQ(events(), "attached w4,detached w2 false,detached w4");
    EXPECT_TRUE(m_owner->getAttachedWidgets().empty());
    EXPECT_EQ(g_map.getAttachedWidgetCount(), 0u);
    EXPECT_FALSE(g_map.removeAttachedWidget(w2)) << "a widget no longer listed";
}

TEST_F(AttachableObjectTest, AnAttachedWidgetIsNotDraggableAndLeavesItsOwnerWhenDestroyed)
{
    const auto box = std::make_shared<UIWidget>();
    const auto w1 = widget("w1");
    const auto w2 = widget("w2");
    box->addChild(w1);
    // Made draggable before attaching, so that the false checked below must come from attachWidget
    // and not from a default.
    w1->setDraggable(true);
    m_owner->attachWidget(w1);
    m_owner->attachWidget(w2);
    EXPECT_FALSE(w1->isDraggable());
    run("events = {}");

    // Destroyed on its own, or with the tree it sits in: detached once, off the map.
    w2->destroy();
    box->destroy();
    EXPECT_EQ(events(), "detached w2,detached w1");
    EXPECT_TRUE(m_owner->getAttachedWidgets().empty());
    EXPECT_EQ(g_map.getAttachedWidgetCount(), 0u);
    EXPECT_FALSE(m_owner->detachWidget(w1));

    // Detached first, then destroyed by the map: the destroy does not come back.
    const auto w3 = widget("w3");
    m_owner->attachWidget(w3);
    run("events = {}");
    // Detaching destroys the widget, and destroying an attached widget detaches it, so each path
    // could call the other. A single event shows that the circle is broken.
    EXPECT_TRUE(m_owner->detachWidgetById("w3"));
    EXPECT_TRUE(w3->isDestroyed());
    EXPECT_EQ(events(), "detached w3");
}

TEST_F(AttachableObjectTest, AnOwnerThatGoesAwayTakesItsWidgetsOffTheMapSilently)
{
    // A separate owner is used because the Lua global owner keeps referring to m_owner, which
    // would then not end when the test lets go of it.
    auto owner = std::make_shared<Item>();
    const auto w = widget("w");
    const auto e = effect("e");
    owner->attachWidget(w);
    owner->attachEffect(e);
    g_dispatcher.poll();
    run("events = {}");
    // The owner's script references from the events go with the collector.
    owner.reset();
    // Handlers that received the owner left script objects referring to it. Lua runs finalizers in
    // the cycle that finds an object unreachable and frees its memory in a later one, so two full
    // cycles cover both.
    run("collectgarbage() collectgarbage()");
    EXPECT_EQ(events(), "");
    EXPECT_FALSE(g_map.isWidgetAttached(w));
    EXPECT_TRUE(w->isDestroyed());

    // Attaching needs an owner held by a shared pointer.
    Item loose;
    // A stack object has no shared pointer that the attach could refer back to, so the call must
    // throw.
    EXPECT_THROW(loose.attachEffect(e), stdext::exception);
}

TEST_F(AttachableObjectTest, ParticleEffectsAttachByTypeNameAndDrawAtTheOwnersPoint)
{
    testsupport::writeFile(m_root / "data" / "sparks.qxps", R"(Effect
  name: sparks
  System
    Emitter
      particle-type: dot
Particle
  name: dot
)");
    ASSERT_TRUE(g_particles.importParticle("sparks"));
    testsupport::LogMarker log;
    run("owner:attachParticleEffect('sparks') owner:attachParticleEffect('nothing')");
    ASSERT_EQ(m_owner->getAttachedParticleEffects().size(), 1u) << "an unknown type attaches nothing";
    EXPECT_EQ(log.count("Failed to create effect 'nothing'", Fw::LogError), 1);
    EXPECT_EQ(g_particles.getEffects().back(), m_owner->getAttachedParticleEffects()[0]) << "advanced by g_particles";
    EXPECT_TRUE(m_owner->detachParticleEffectByName("sparks"));

    // A hand-made effect with one plain red particle: drawn as a filled rectangle
    // under a transform moved to the point, which is popped again afterwards.
    auto effect = std::make_shared<ParticleEffect>();
    auto system = std::make_shared<ParticleSystem>();
    auto particle = std::make_shared<Particle>();
    particle->rect = Rect(0, 0, 4, 4);
    particle->color = Color(255, 0, 0, 255);
    system->addParticle(particle);
    effect->addSystem(system);
    m_owner->attachParticleEffect(effect, "hand");

    // One recorded rectangle: its colour, and the x and y translation held in elements 6 and 7 of
    // the 3x3 transform.
    struct Seen
    {
        Color color;
        float tx, ty;
    };
    const auto draw = [&](const Point& at) {
        std::vector<Seen> seen;
        DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            m_owner->drawAttachedParticles(at);
            // The blue rectangle is a probe drawn after the particles. If their transform were
            // left in place, it would be recorded at 40, 50 instead of 0, 0.
            g_drawPools.addFilledRect(Rect(0, 0, 2, 2), Color(0, 0, 255, 255));
            // The objects are read inside the callback, before takeFrame ends the frame. Entries
            // without coordinates or with a texture are neither the plain particle nor the probe,
            // so they are skipped.
            for (const auto& object : pool->getObjects(DrawOrder::FIRST))
                if (object.coords && !object.state.texture)
                    seen.push_back({object.state.color, object.state.transform[6], object.state.transform[7]});
        });
        pool->takeFrame();
        return seen;
    };
    auto seen = draw({40, 50});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].color.rgba(), Color(255, 0, 0, 255).rgba());
    EXPECT_EQ(std::pair(seen[0].tx, seen[0].ty), std::pair(40.0f, 50.0f));
    EXPECT_EQ(std::pair(seen[1].tx, seen[1].ty), std::pair(0.0f, 0.0f)) << "the transform is popped";

    EXPECT_TRUE(m_owner->detachParticleEffectByName("hand"));
    seen = draw({40, 50});
    ASSERT_EQ(seen.size(), 1u) << "nothing but the probe";
    // This fixture's own TearDown does not touch g_particles, so the test that imported a type
    // ends it here.
    g_particles.terminate();
}

} // namespace
