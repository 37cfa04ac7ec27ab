#include "game/things/thingattr.h"

namespace thingattr {

uint8_t translateDatAttr(uint8_t code, uint16_t clientVersion)
{
    if (clientVersion >= 1000) {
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
        if (code == 8)
            return ThingAttrChargeable;
        if (code > 8)
            return static_cast<uint8_t>(code - 1);
        return code;
    }
    if (clientVersion >= 755)
        return code == 23 ? static_cast<uint8_t>(ThingAttrFloorChange) : code;
    if (clientVersion >= 740) {
        uint8_t attr = code;
        if (code >= 1 && code <= 15)
            attr = static_cast<uint8_t>(code + 1);
        else {
            switch (code) {
            case 16: attr = ThingAttrLight; break;
            case 17: attr = ThingAttrFloorChange; break;
            case 18: attr = ThingAttrFullGround; break;
            case 19: attr = ThingAttrElevation; break;
            case 20: attr = ThingAttrDisplacement; break;
            case 22: attr = ThingAttrMinimapColor; break;
            case 23: attr = ThingAttrRotateable; break;
            case 24: attr = ThingAttrLyingCorpse; break;
            case 25: attr = ThingAttrHangable; break;
            case 26: attr = ThingAttrHookSouth; break;
            case 27: attr = ThingAttrHookEast; break;
            case 28: attr = ThingAttrAnimateAlways; break;
            default: break;
            }
        }
        if (attr == ThingAttrForceUse)
            return ThingAttrMultiUse;
        if (attr == ThingAttrMultiUse)
            return ThingAttrForceUse;
        return attr;
    }
    return code;
}

} // namespace thingattr
