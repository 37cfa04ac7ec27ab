/*
 * Maps the raw attribute byte of a thing-type record to the single numbering of ThingAttr, one
 * branch per range of client versions with the newest tested first, so that the record reader can
 * switch on one set of numbers.
 */
#include "game/things/thingattr.h"

namespace thingattr {

uint8_t translateDatAttr(uint8_t code, uint16_t clientVersion)
{
    if (clientVersion >= 1000) {
        // The three exceptions are tested before the shift, which would turn 35 into 34 and 254
        // into 253; an ordinary code such as 17 becomes 16, pickupable.
        if (code == 16)
            return 253;
        if (code == 254)
            return ThingAttrUsable;
        if (code == 35)
            return ThingAttrDefaultAction;
        if (code > 16)
            return static_cast<uint8_t>(code - 1);
        return code;
    }
    if (clientVersion >= 860)
        return code;
    if (clientVersion >= 780) {
        // Code 8 is taken out of the row here, so 9 slides down to 8, writable.
        if (code == 8)
            return ThingAttrChargeable;
        if (code > 8)
            return static_cast<uint8_t>(code - 1);
        return code;
    }
    if (clientVersion >= 755)
        return code == 23 ? static_cast<uint8_t>(ThingAttrFloorChange) : code;
    if (clientVersion >= 740) {
        // Codes 16 to 28 of these files; 21 keeps its number.
        constexpr uint8_t From16[] = {ThingAttrLight,        ThingAttrFloorChange,  ThingAttrFullGround,
                                      ThingAttrElevation,    ThingAttrDisplacement, 21,
                                      ThingAttrMinimapColor, ThingAttrRotateable,   ThingAttrLyingCorpse,
                                      ThingAttrHangable,     ThingAttrHookSouth,    ThingAttrHookEast,
                                      ThingAttrAnimateAlways};
        uint8_t attr = code;
        if (code >= 1 && code <= 15)
            attr = static_cast<uint8_t>(code + 1);
        else if (code >= 16 && code <= 28)
            attr = From16[code - 16];
        // The swap works on the shifted number: code 5 becomes 6 and leaves as 7, code 6 becomes 7
        // and leaves as 6.
        if (attr == ThingAttrForceUse)
            return ThingAttrMultiUse;
        if (attr == ThingAttrMultiUse)
            return ThingAttrForceUse;
        return attr;
    }
    return code;
}

} // namespace thingattr
