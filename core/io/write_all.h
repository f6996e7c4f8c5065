// Writing to a descriptor that may be a pipe, a FIFO, a terminal or a
// device, whose reader can stop reading for ever. Such a write waits for room
// in short slices and asks the write interrupt between them, so a stop the
// user asks for ends it instead of leaving the process blocked and deaf.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

// Asked between the waits of a write to anything but a regular file: the
// reason to give the write up ("stopped by SIGTERM"), or null to go on.
using WriteInterrupt = const char* (*)();
// Sets the interrupt every later write asks (null: none, the default).
void SetWriteInterrupt(WriteInterrupt interrupt);

// Writes all of `bytes` to `fd`, which may be non-blocking. False when a
// write failed or the interrupt gave the write up; `error` then says why.
bool WriteAll(int fd, std::string_view bytes, std::string& error);

}  // namespace quillark
