#pragma once
// A creature the server has described: a player, a monster, a non-player
// character or the local player. Holds its look (outfit), health, speed, direction,
// skull/shield/emblem numbers, icons, squares and the widget shown over it; every
// change a script may care about is raised as an event field with the new and the
// old value. Always held by a shared pointer. Logic thread.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/color.h"
#include "core/rect.h"
#include "core/scheduledevent.h"
#include "game/things/animationtimer.h"
#include "graphics/preparedtext.h"
#include "game/things/light.h"
#include "game/things/outfit.h"
#include "game/things/position.h"
#include "game/things/thing.h"

class AttachedEffect;
class BitmapFont;
class Event;
class LightView;
class StaticText;
class Tile;
struct FramePositionInfo;
class UIWidget;
class ScheduledEvent;
class Texture;
class Paperdoll;

class Creature : public Thing
{
public:
    // One server icon: two bytes and a count, in message order.
    using Icon = std::tuple<uint8_t, uint8_t, uint16_t>;

    Creature();
    explicit Creature(uint32_t id);
    ~Creature() override;

    bool isCreature() const override { return true; }
    // Effects that stop the walk frames, turn with the creature or change its look.
    void onEffectAttaching(const std::shared_ptr<AttachedEffect>& effect) override;
    void onEffectAttached(const std::shared_ptr<AttachedEffect>& effect) override;
    void onEffectDetaching(const std::shared_ptr<AttachedEffect>& effect) override;
    uint32_t getId() const override { return m_id; }
    void setId(uint32_t id) override { m_id = id; }
    uint32_t getMasterId() const { return m_masterId; }
    void setMasterId(uint32_t id) { m_masterId = id; }

    // ---- Name, health, speed ----
    const std::string& getName() const { return m_name; }
    // A different name raises "onChangeName"(new, old).
    void setName(const std::string& name);
    const std::string& getNameShader() const { return m_nameShader; }
    void setNameShader(const std::string& shader) { m_nameShader = shader; }

    // 0..100 once known, 101 until the server tells. A change stores the
    // information colour, raises "onHealthPercentChange"(new, old) and, at 0, "onDeath".
    uint8_t getHealthPercent() const { return m_healthPercent; }
    void setHealthPercent(uint8_t percent);
    uint8_t getManaPercent() const { return m_manaPercent; }
    void setManaPercent(uint8_t percent) { m_manaPercent = percent; }
    // The name and bar colour of a health percent.
    static Color healthColor(uint8_t percent);
    const Color& getInformationColor() const { return m_informationColor; }
    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }

    uint16_t getSpeed() const { return m_speed; }
    // A change raises "onSpeedChange"(new, old); with the server's speed law known
    // it also derives the step speed.
    void setSpeed(uint16_t speed);
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    void setBaseSpeed(uint16_t baseSpeed);
    uint16_t getStepSpeed() const { return m_stepSpeed; }
    // The three numbers of the server's speed law, shared by every creature (0 = unknown).
    static void setSpeedFormula(double a, double b, double c);
    static double getSpeedFormula(int which);
    // The step speed the law gives for a speed: never below 1, even where the
    // logarithm would have no value.
    static uint16_t computeStepSpeed(uint16_t speed);

    // ---- Look ----
    const Outfit& getOutfit() const { return m_outfit; }
    // An equal outfit changes nothing; one whose type does not exist is refused
    // (logged, the old one kept). Raises "onOutfitChange"(new, old) when asked to.
    void setOutfit(const Outfit& outfit, bool fireEvent = true);
    ThingType* getThingType() const override;
    Point getDisplacement() const override;
    int getDisplacementX() const override;
    int getDisplacementY() const override;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int phase = 0) const override;
    Light getLight() const override;
    bool hasLight() const override;
    void setLight(const Light& light) { m_light = light; }
    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    // The creature's own colour: the interface's creature preview gives it the
    // widget's image colour. Opaque white until then.
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }

    Vel::Direction getDirection() const { return m_direction; }
    // Faces the direction (an invalid one is ignored); the sprite pattern takes
    // the nearest straight direction.
    void setDirection(Vel::Direction direction);

    // ---- Server numbers ----
    uint8_t getSkull() const { return m_skull; }
    void setSkull(uint8_t skull) { m_skull = skull; }
    uint8_t getShield() const { return m_shield; }
    void setShield(uint8_t shield) { m_shield = shield; }
    uint8_t getEmblem() const { return m_emblem; }
    void setEmblem(uint8_t emblem) { m_emblem = emblem; }
    uint8_t getType() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }
    uint8_t getIcon() const { return m_icon; }
    void setIcon(uint8_t icon) { m_icon = icon; }
    uint8_t getVocation() const { return m_vocation; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    bool isTyping() const { return m_typing; }
    void setTyping(bool typing) { m_typing = typing; }
    bool getAllowAppearWalk() const { return m_allowAppearWalk; }
    void setAllowAppearWalk(bool allow) { m_allowAppearWalk = allow; }

    // Replaces the server icons and raises "onIconsChange" once per icon.
    void setIcons(const std::vector<Icon>& icons);
    std::vector<Icon> getIcons() const { return m_icons; }

    // ---- Textures (loaded unsmoothed through the texture manager) ----
    void setSkullTexture(const std::string& path);
    void setEmblemTexture(const std::string& path);
    void setTypeTexture(const std::string& path);
    void setIconTexture(const std::string& path);
    void setTypingIconTexture(const std::string& path);
    const std::shared_ptr<Texture>& getSkullTexture() const { return m_skullTexture; }
    const std::shared_ptr<Texture>& getShieldTexture() const { return m_shieldTexture; }

    // ---- Shield blink and squares ----
    // Blinking starts a cycle on the dispatcher; the shield is shown or hidden in turns.
    void setShieldTexture(const std::string& path, bool blink);
    bool isShieldBlinking() const { return m_shieldBlink; }
    bool isShowingShield() const { return m_showShieldTexture; }
    void updateShield();
    // Shows the timed square in a colour-cube colour (index 0 counts as 1) and hides
    // it after the volatile-square duration.
    void addTimedSquare(uint8_t color);
    void hideTimedSquare() { m_timedSquareVisible = false; }
    bool isTimedSquareVisible() const { return m_timedSquareVisible; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_staticSquareVisible = false; }
    bool isStaticSquareVisible() const { return m_staticSquareVisible; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }

    // ---- Visibility and passing ----
    // Whether other creatures may walk through it (the server says so).
    bool isPassable() const { return m_passable; }
    void setPassable(bool passable) { m_passable = passable; }
    // The invisible look (effect category, aux id 13), or marked so by the server.
    bool isInvisible() const;
    void setInvisible(bool invisible) { m_invisible = invisible; }
    // Not invisible, or a player.
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    bool isCovered() const { return m_covered; }
    bool isCameraFollowing() const { return m_cameraFollowing; }
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }

    // Whether the map took it off its square.
    bool isRemoved() const { return m_removed; }
    // The map put it on a square: after a removal in the same dispatcher pass, one
    // square away with allowAppearWalk set, this is a step ("onWalk"); further
    // away, a teleport ("onDisappear" then "onAppear").
    void onAppear() override;
    // The map took it off its square: it is gone for good on the next dispatcher
    // pass unless it reappears first.
    void onDisappear() override;
    const Position& getOldPosition() const { return m_oldPosition; }
    void onPositionChange(const Position& newPos, const Position& oldPos) override;

    // ---- Walking and jumping ----
    // Starts a step from one square to the next at the creature's speed; equal
    // squares do nothing. The drawn creature slides from the old square to the new
    // one pixel by pixel while its walk frames run.
    virtual void walk(const Position& oldPos, const Position& newPos);
    // Ends a running step at once (teleports, removal).
    virtual void finishWalk();
    virtual void terminateWalk();
    // After every walk update.
    virtual void onWalkStep() {}

    // The step duration in ms for a step in a direction (the last step's target
    // for InvalidDirection); the diagonal one for a diagonal last step unless
    // ignoreDiagonal. 0 while the speed is 0.
    uint16_t getStepDuration(bool ignoreDiagonal = false, Vel::Direction dir = Vel::InvalidDirection);
    // Time since the step started over the straight step duration (0 without one).
    float getStepProgress() const;
    float getStepTicksLeft() const;
    int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    uint16_t getWalkUpdateInterval() const { return m_walkUpdateInterval; }

    bool isWalking() const { return m_walking; }
    const Point& getWalkOffset() const { return m_walkOffset; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    Vel::Direction getLastStepDirection() const { return m_lastStepDirection; }
    // The direction to face once the step ends; the server's turn during a step goes here.
    Vel::Direction getWalkTurnDirection() const { return m_walkTurnDirection; }
    void setWalkTurnDirection(Vel::Direction direction) { m_walkTurnDirection = direction; }
    // The tile the creature is drawn on during a step (null when the map let go of it).
    std::shared_ptr<Tile> getWalkingTile() const { return m_walkingTile.lock(); }

    // Runs the walk frames without moving, each frame timed as a step of that
    // duration; 0 stops and shows the standing frame. Ignored while the creature
    // cannot be drawn.
    void setStaticWalking(uint16_t duration);
    uint16_t getStaticWalkSpeed() const { return m_staticWalkSpeed; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation > 0; }
    void setDisableWalkAnimation(bool disable);

    // The elevation the creature is drawn at; blended over the step between the
    // two squares' elevations when the game smooths it.
    int getSmoothedElevation() const;

    // A parabola of the height (pixels) over the duration (ms); ignored while one
    // runs, and for a height or duration of 0 or below.
    void jump(int height, int duration);
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    bool isJumping() const { return m_jumpOffset.x != 0 || m_jumpOffset.y != 0; }
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    uint8_t getBounceMin() const { return m_bounceMin; }
    uint8_t getBounceHeight() const { return m_bounceHeight; }
    uint16_t getBounceSpeed() const { return m_bounceSpeed; }

    // ---- Text and widget over the creature ----
    // The widget leaves its draggable state behind; the old one is destroyed.
    void setWidgetInformation(const std::shared_ptr<UIWidget>& widget);
    const std::shared_ptr<UIWidget>& getWidgetInformation() const { return m_widgetInformation; }

    bool canShoot(int distance) const;

    // ---- Drawing ----
    // Squares, mount, outfit with addons and colour masks, paperdolls and attached
    // effects into the current pool, and a silhouette in the mark or highlight colour.
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // The creature's light and its attached effects' and paperdolls' lights. Runs
    // in the light task beside the map draw: reads only, steps no animation.
    void drawLightSource(const Point& dest, LightView* lightView) override;
    // Name, bars, textures, icons and text over the creature into the current pool
    // (the creature information pool). Flags: DrawFlags bars, names, mana, harmony.
    void drawNameAndBars(const FramePositionInfo& info, const Point& dest, uint32_t flags);
    // The animation phase of the outfit (or of the mount).
    uint16_t getCurrentAnimationPhase(bool mount = false);
    // The outfit alone at a point: attached effects, paperdolls, mount, outfit
    // frames with addons and colour masks; a colour other than white draws it as a
    // silhouette in that colour. No squares, no walk offset, no scale.
    void drawOutfitLayers(Point point, const Color& color);
    // The rectangles the last drawNameAndBars used (tests and widgets read them).
    const Rect& getNameRect() const { return m_lastNameRect; }
    const Rect& getBarsRect() const { return m_lastBarsRect; }
    const PreparedText& getNameText() const { return m_nameText; }
    // The game configuration's creature-name font unless set here.
    void setNameFont(const std::shared_ptr<BitmapFont>& font) { m_nameText.setFont(font); }

    // ---- Text over the creature and server icons drawn with it ----
    void setText(const std::string& text, const Color& color = Color::white);
    std::string getText() const;
    void clearText() { setText(std::string(), Color::white); }
    const std::shared_ptr<StaticText>& getStaticText() const { return m_text; }
    // Adds a texture cut by the clip, shown with the count (0 shows none).
    void setIconsTexture(const std::string& path, const Rect& clip, uint16_t count);
    size_t getIconTextureCount() const { return m_iconTextures.size(); }
    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }
    // The server's typing state to the server (only while playing and connected).
    void sendTyping();

    // ---- Paperdolls, kept in priority order (equal priorities in attach order) ----
    // Null is ignored; "onAttach"(creature) is raised on the next dispatcher pass.
    void attachPaperdoll(const std::shared_ptr<Paperdoll>& paperdoll);
    // Raises "onDetach"(creature) on the first paperdoll of the id and removes it.
    bool detachPaperdollById(uint16_t id);
    // Raises "onDetach"(creature) on that very paperdoll and removes it; false when
    // the creature does not wear it.
    bool detachPaperdoll(const std::shared_ptr<Paperdoll>& paperdoll);
    void clearPaperdolls();
    std::shared_ptr<Paperdoll> getPaperdollById(uint16_t id) const;
    const std::vector<std::shared_ptr<Paperdoll>>& getPaperdolls() const { return m_paperdolls; }

    // ---- Information offset: moves the name, the bars and the widgets over the creature ----
    // Pixels at scale 1, added to the point the name and bars are placed at; (0, 0) by default.
    const Point& getInformationOffset() const { return m_informationOffset; }
    void setInformationOffset(const Point& offset) { m_informationOffset = offset; }

protected:
    // How many predicted steps the local player has queued (0 for others).
    virtual size_t getPreWalkStepCount() const { return 0; }

    void nextWalkUpdate();
    // Cancels the pending walk update, or the cycle of walking in place.
    void cancelWalkUpdates();
    void updateWalkProgress();
    void advanceWalkFrame();
    void refreshWalkingTile();
    void updateJump();
    std::shared_ptr<Creature> self() { return std::static_pointer_cast<Creature>(shared_from_this()); }

private:
    void updateInformationColor();
    void drawOutfitFrames(const ThingType& type, const Point& point, int phase, const Color& color, bool tinted,
                          bool shaderPerDraw);
    // Draws a texture at its natural size when loaded.
    static void drawTexture(const std::shared_ptr<Texture>& texture, int x, int y);

    struct IconTexture
    {
        std::shared_ptr<Texture> texture;
        Rect clip;
        uint16_t count = 0;
    };

    // ---- Drawing ----
    PreparedText m_nameText;
    PreparedText m_iconCountText;
    std::vector<IconTexture> m_iconTextures;
    std::shared_ptr<StaticText> m_text;
    Rect m_lastNameRect;
    Rect m_lastBarsRect;
    uint8_t m_mountShaderId = 0;

    // ---- Walking and jumping ----
    AnimationTimer m_walkTimer;
    AnimationTimer m_footTimer;
    AnimationTimer m_jumpTimer;
    AnimationTimer m_bounceTimer;
    // The tile holds the creature while it walks there; the creature only
    // reaches the tile, so a tile the map drops mid-step takes the pair with it.
    std::weak_ptr<Tile> m_walkingTile;
    // A walker's timers come every step, for every creature in view: each is one
    // event of the creature's own, posted again each time (the walk updates as a
    // repeating one), so a step allocates nothing. A posted event holds the
    // creature until it has run or is canceled; it is pending while it has a
    // callback.
    ScheduledEventPtr m_walkUpdateEvent;
    ScheduledEventPtr m_walkFinishEvent;
    EventPtr m_disappearEvent;
    // Walking in place has a cycle of its own, held by the dispatcher; it and the
    // walk updates cancel each other.
    std::weak_ptr<Event> m_staticWalkEvent;
    // Set while the walk updates' event runs.
    bool m_inWalkUpdateRun = false;
    Point m_walkOffset;
    PointF m_jumpOffset;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    Position m_oldPosition;
    float m_jumpHeight = 0;
    float m_jumpDuration = 0;
    uint16_t m_speedCache = 0;
    uint16_t m_groundSpeedCache = 0;
    uint16_t m_stepDuration = 0;
    uint16_t m_walkUpdateInterval = 0;
    uint16_t m_diagonalStepDuration = 0;
    uint16_t m_staticWalkSpeed = 0;
    uint16_t m_bounceSpeed = 0;
    uint8_t m_bounceMin = 0;
    uint8_t m_bounceHeight = 0;
    uint8_t m_walkAnimationPhase = 0;
    uint8_t m_walkedPixels = 0;
    Vel::Direction m_walkTurnDirection = Vel::InvalidDirection;
    Vel::Direction m_lastStepDirection = Vel::InvalidDirection;

    uint32_t m_id = 0;
    uint32_t m_masterId = 0;
    std::string m_name;
    std::string m_nameShader;
    Outfit m_outfit;
    Light m_light;
    std::shared_ptr<UIWidget> m_widgetInformation;
    std::vector<Icon> m_icons;
    std::vector<std::shared_ptr<Paperdoll>> m_paperdolls;
    std::shared_ptr<Texture> m_skullTexture, m_shieldTexture, m_emblemTexture, m_typeTexture, m_iconTexture,
        m_typingIconTexture;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    Color m_informationColor = Color::white;
    Color m_color = Color::white;
    uint16_t m_speed = 0;
    uint16_t m_baseSpeed = 0;
    uint16_t m_stepSpeed = 0;
    Vel::Direction m_direction = Vel::South;
    uint8_t m_type = 255;
    uint8_t m_healthPercent = 101;
    uint8_t m_manaPercent = 101;
    uint8_t m_skull = 0;
    uint8_t m_icon = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_vocation = 0;
    uint8_t m_disableWalkAnimation = 0;
    mutable uint8_t m_exactSizeCache = 0;
    bool m_shieldBlink = false;
    bool m_showShieldTexture = true;
    bool m_allowAppearWalk = false;
    bool m_timedSquareVisible = false;
    bool m_staticSquareVisible = false;
    bool m_cameraFollowing = false;
    bool m_drawOutfitColor = true;
    bool m_typing = false;
    bool m_covered = false;
    bool m_passable = false;
    bool m_invisible = false;
    bool m_removed = true;
    bool m_walking = false;

    // Information offset
    Point m_informationOffset;
};

using CreaturePtr = std::shared_ptr<Creature>;

// A non-player character.
class Npc : public Creature
{
public:
    using Creature::Creature;
    bool isNpc() const override { return true; }
};

// A monster.
class Monster : public Creature
{
public:
    using Creature::Creature;
    bool isMonster() const override { return true; }
};
