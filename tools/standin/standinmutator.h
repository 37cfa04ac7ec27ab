#pragma once
// The hostile game server's messages: the server side of a session with the
// stand-in's world (log in, the map, the inventory, steps and refused steps, items
// taken, what the player says, status lines, pings), each replayed with random
// well-formed edits: counts, positions, thing and creature ids and strings set to
// values near their limits, unknown or other opcodes, messages cut short or run
// on. Every message stays a whole message of its own frame, so a client that
// cannot read one still has the next.
// A seed fixes every choice: the same seed gives the same messages.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wireformat.h"

namespace standin {

class StandInMutator
{
public:
    // Where in a message a field of a kind the edits know lies.
    enum class FieldKind { Opcode, Position, CreatureId, ThingId, String, Byte };
    struct Field
    {
        FieldKind kind;
        size_t at;
        size_t size; // a string's size counts its length word
    };

    // A seed of 0 takes a random one; seed() tells which was taken.
    explicit StandInMutator(uint64_t seed);

    uint64_t seed() const { return m_seed; }
    // The session's messages the edits start from, as the server sent them.
    const std::vector<wire::Bytes>& session() const { return m_session; }

    // The next message: one of the session's, picked at random, with one to three
    // edits. `what` says which message and which edits, for the log.
    wire::Bytes next(std::string* what = nullptr);

    // The fields the edits can find in a message of the stand-in's world: the
    // opcode, positions, ids and strings by their values, and each other byte.
    static std::vector<Field> fields(const wire::Bytes& message);

    // Opcodes an edit never writes: the server's answers to a login (refusal, wait,
    // update needed, challenge), the end of the session and death, which end or
    // restart a session as a real server ends one, so nothing after them is lost.
    static bool endsSession(uint8_t opcode);

    // A message never grows beyond this size, far inside a frame's 16-bit size.
    static constexpr size_t MaxMessageSize = 60000;

private:
    std::string edit(wire::Bytes& message);

    uint64_t m_seed;
    std::mt19937_64 m_random;
    std::vector<wire::Bytes> m_session;
};

} // namespace standin
