#pragma once
// An item: a thing of the item category, on a map square or in a container.
// Logic thread.
#include <cstdint>
#include <memory>

#include "game/things/thing.h"

class Item;
using ItemPtr = std::shared_ptr<Item>;

class Item : public Thing
{
public:
    // A new item of that id; an id of 0 or outside the item types gives id 0.
    static ItemPtr create(int id);

    bool isItem() const override { return true; }
    // Ids outside the item types become 0.
    void setId(int id);
};
