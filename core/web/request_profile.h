// What each request may cost, in one place: how long it may take, how large
// an answer it may read, which agent it names and where its cookies live.
// Each routine has its own fixed manner of talking (its settings below); the
// caller picks the profile that says what is being fetched, which bounds the
// answer so that many requests at once stay within memory.
#pragma once

#include <cstddef>

namespace quillark {

enum class RequestProfile {
  Default,      // callers that choose nothing: the largest cap
  ListingPage,  // search and shop listing pages: 64 MB
  ItemPage,     // item pages and item modules: 16 MB
  Lookup,       // listing-end and shop-address lookups: 16 MB
  Thumbnail,    // list thumbnails and the price-history picture: 8 MB
  Picture,      // full-size item pictures: 64 MB
};

// The largest answer body a request of this profile reads; a longer answer is
// cut there and the request counts as failed.
std::size_t BodyCapBytes(RequestProfile profile);

// Where a routine's cookies live.
enum class CookieStore {
  None,       // sends none, keeps none
  CallerJar,  // the caller's jar text, sent and merged (HttpComRequest)
  Process,    // one store shared by every call of the process (HttpInetRequest)
};

// One routine's manner of talking. Time limits are in milliseconds:
// connecting (name lookup, TCP, TLS); silence, the longest wait for the next
// byte once the request is out; and the overall deadline for the whole
// request, twice the silence limit, so a server that trickles bytes forever
// cannot hold a request longer than that.
struct RoutineSettings {
  const char* agent;  // default User-Agent, empty for none
  long connectMs;
  long silenceMs;
  long deadlineMs;    // 0: no deadline
  CookieStore cookies;
};

// The request object: all limits from the caller's time-out in seconds
// (0 or less means 15).
RoutineSettings ComSettings(int timeoutSeconds);
RoutineSettings ApiSettings();    // 30 s
RoutineSettings InetSettings();   // 60 s
RoutineSettings PlainSettings();  // 30 s
// Downloads to a file may run long on a slow line: silence ends them, and a
// deadline of an hour only stops a server that trickles forever.
RoutineSettings DownloadSettings();

// Tests: every time limit above is divided by `divisor` (1 restores them),
// so deadline cases run in a second or two.
void SetTimeLimitDivisorForTests(int divisor);

}  // namespace quillark
