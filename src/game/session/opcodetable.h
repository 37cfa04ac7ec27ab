#pragma once
// The server opcodes 0x0A..0xFE of the game protocol and the parser of each: one
// slot per opcode, empty for the opcodes the client does not read. A slot may hold
// a second parser for client versions below a threshold, where the opcode carries
// another message. Built once; read by ProtocolGame::parseMessage on the logic thread.
#include <array>
#include <cstdint>
#include <memory>

class InputMessage;
class ProtocolGame;

class OpcodeTable
{
public:
    using Handler = void (ProtocolGame::*)(const std::shared_ptr<InputMessage>&);

    static constexpr int FirstOpcode = 0x0A;
    static constexpr int LastOpcode = 0xFE;
    static constexpr int SlotCount = LastOpcode - FirstOpcode + 1;

    // The parser of the opcode at the client version; null when the opcode is not
    // read (outside the table, an empty slot, or no parser for that version).
    Handler find(int opcode, uint16_t clientVersion) const
    {
        if (opcode < FirstOpcode || opcode > LastOpcode)
            return nullptr;
        const Slot& slot = m_slots[static_cast<size_t>(opcode - FirstOpcode)];
        return clientVersion < slot.fromVersion ? slot.older : slot.handler;
    }

    void set(uint8_t opcode, Handler handler) { setByVersion(opcode, 0, handler, nullptr); }
    // From fromVersion on the opcode runs handler, below it older.
    void setByVersion(uint8_t opcode, uint16_t fromVersion, Handler handler, Handler older);
    // Whether the slot holds a parser for some version.
    bool isHandled(int opcode) const;

    // The table of the game protocol.
    static const OpcodeTable& game();

private:
    struct Slot
    {
        Handler handler = nullptr;
        Handler older = nullptr;
        uint16_t fromVersion = 0;
    };
    std::array<Slot, SlotCount> m_slots{};
};
