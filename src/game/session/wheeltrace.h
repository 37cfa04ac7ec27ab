#pragma once
// The debug trace of the wheel window message: a line for nearly every value read.
// The logger never writes debug lines, so they are formatted only while a sink is
// set (a debugging aid or a test); without one a line costs one test.
#include <functional>
#include <string_view>

namespace wheeltrace {

using Sink = std::function<void(std::string_view line)>;
// Sets the sink (an empty function removes it). Logic thread.
void setSink(Sink sink);

} // namespace wheeltrace
