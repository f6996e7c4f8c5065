// The opt-in request log. With QUILLARK_LOG=FILE in the environment every
// request of the four routines and every download appends one line to FILE:
//
//   time TAB method TAB url TAB status TAB bytes TAB ms TAB error LF
//
//   time    local time the request ended, "2024-05-01 13:45:07.123"
//   method  GET, POST or HEAD; NOTE for a line written by LogRequestNote
//   url     the address as requested: credentials removed, and every byte
//           that is a control character, a space or not ASCII percent-encoded
//   status  HTTP status of the last answer, 0 when none came
//   bytes   body bytes received
//   ms      milliseconds the request took
//   error   why the transfer did not complete ("" when it did), e.g.
//           "curl 28: no byte for 60000 ms"; on a NOTE line, the note
//
// The robots' credentials in their addresses are written as "****": the
// access_token and sign parameters, the key of a WeCom webhook and the token
// in a Feishu hook's path (see MaskedForLog). A MAIL line is one message
// handed to a mail server (url: the smtp address, status: its last reply).
// A NOTE line leaves status, bytes and ms empty. Tabs and line breaks inside
// a field are written as spaces, so every line has exactly seven fields.
// Request headers (cookies among them), answer headers (Set-Cookie among
// them) and request bodies are never written. Lines are appended whole; the
// log is safe to write from any thread. Only a regular file is written
// (see CheckRequestLog).
#pragma once

#include <string>
#include <string_view>

namespace quillark {

struct RequestResult;

// Appends a NOTE line about `url` (a page that answered but yielded nothing,
// a page that could not be fetched). Does nothing when the log is off.
void LogRequestNote(std::string_view url, std::string_view note);

// Appends the line of one finished request. Does nothing when the log is off.
void LogRequest(std::string_view method, std::string_view url, const RequestResult& result);

// `url` as the log writes it: the robots' credentials replaced by "****".
std::string MaskedForLog(std::string_view url);

// True when QUILLARK_LOG names a file that can be the log.
bool RequestLogEnabled();

// Reads QUILLARK_LOG (once) and returns the warning to show when it names
// something that cannot be the log: only a regular file, or a name where one
// can be created, is used; a FIFO, a device, a directory or a kernel file
// turns the log off instead (it is never opened in a way that could block).
// The warning is returned once; "" when the log is fine or off.
std::string CheckRequestLog();

// Tests: forget the file named so far; the next line reads QUILLARK_LOG again.
void ResetRequestLogForTests();

}  // namespace quillark
