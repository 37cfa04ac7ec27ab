#pragma once
// The client's model of the game world the server has described (g_map): the
// floors with their tiles and missiles, and the range kept around the central
// position. Logic thread.
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "platform/inputevent.h"

class AttachableObject;
class Missile;
class UIWidget;

// How far around the central position the map keeps things.
struct AwareRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

class Map
{
public:
    // One floor: its missiles in flight (its tile blocks come with tiles).
    struct Floor
    {
        std::vector<std::shared_ptr<Missile>> missiles;
    };

    // Start-up, after the game configuration: registers the map's input listener
    // with the window, sizes the floors of the map and the minimap to "max-z" + 1
    // and resets the aware range.
    void init();
    // Shutdown and end of game: empties every floor.
    void clean();

    // Sets the aware range from the game configuration's viewport (w, h):
    // left w, top h, right w + 1, bottom h + 1.
    void resetAwareRange();
    const AwareRange& getAwareRange() const { return m_awareRange; }

    size_t getFloorCount() const { return m_floors.size(); }

    // The widgets attached to things and tiles, each to at most one object. The
    // table keeps the widget alive, not the object: objects take their widgets out
    // before they go away.
    // Adds the entry unless the widget has one already.
    void addAttachedWidget(const std::shared_ptr<UIWidget>& widget, AttachableObject* owner);
    // Forgets the widget and destroys it unless it already is; false when it had no entry.
    bool removeAttachedWidget(const std::shared_ptr<UIWidget>& widget);
    bool isWidgetAttached(const std::shared_ptr<UIWidget>& widget) const { return m_attachedWidgets.contains(widget); }
    // The object a widget is attached to, or null.
    AttachableObject* getAttachedWidgetOwner(const std::shared_ptr<UIWidget>& widget) const;
    size_t getAttachedWidgetCount() const { return m_attachedWidgets.size(); }

private:
    // Main thread: the window's input listener. Map views follow the Shift key
    // through it once they exist.
    void onInputEvent(const InputEvent& event);

    std::vector<Floor> m_floors;
    AwareRange m_awareRange;
    absl::flat_hash_map<std::shared_ptr<UIWidget>, AttachableObject*> m_attachedWidgets;
};

extern Map g_map;
