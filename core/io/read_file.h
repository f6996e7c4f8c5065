// Reading a file the user named (an input list, the host file). Only regular
// files are read: a directory, FIFO, device or a /proc or /sys file is
// refused before a byte is read, without blocking, and so is a file over the
// caller's size limit, so no such name can hang the program or fill memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillark {

// Reads all of `path` into `bytes`. Returns an empty string on success,
// otherwise why not, naming the file (shown escaped, see EscapeForMessage):
// "<path>: No such file or directory", "<path>: it is a directory, not a
// regular file", "<path>: it is larger than 1 MB" (`limitName` words the limit).
std::string ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string_view limitName,
                            std::string& bytes);

// `text` for a message on a terminal or in a box: control characters, bytes
// that are not well-formed UTF-8 and the C1 controls are written as \xNN, so
// a file name cannot move the cursor, recolour the terminal or hide itself.
std::string EscapeForMessage(std::string_view text);

}  // namespace quillark
