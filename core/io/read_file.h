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

// Why the open file `fd` is no regular file to read or write ("it is a
// FIFO, not a regular file", "it is a file of the kernel (/proc or /sys), not
// a regular file"); empty when it is one. `mode` is what fstat gave.
std::string NotARegularFile(int fd, unsigned mode);
// The same for a path that could not be opened: what stat says it is, or
// empty when stat finds no special file there.
std::string NotARegularFile(const std::string& path);

// Reads standard input to its end into `bytes` under the same kind of limit:
// input past `maxBytes` is refused as soon as it passes the limit, so a pipe
// without end fills no more memory than a file could. Returns an empty string
// on success, otherwise "standard input: it is larger than 256 MB" or
// "standard input: <reason>"; `bytes` is then empty.
std::string ReadStandardInput(std::uint64_t maxBytes, std::string_view limitName, std::string& bytes);

// `text` for a message on a terminal or in a box: control characters, bytes
// that are not well-formed UTF-8 and the C1 controls are written as \xNN, so
// a file name cannot move the cursor, recolour the terminal or hide itself.
std::string EscapeForMessage(std::string_view text);

}  // namespace quillark
