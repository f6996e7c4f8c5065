// Request pacing: a minimum interval between the starts of two requests of
// one run to one host, so a collection does not look like a flood to the
// marketplace. 0 (the default) paces nothing. Requests made outside any run
// (single-item commands) count as one run of their own.
#pragma once

#include <string_view>

namespace quillark {

void SetRequestPaceMs(int ms);
int RequestPaceMs();

// Waits until the calling thread's run may send its next request to `host`,
// and books that moment for it. Returns false at once when the run is stopped
// (or the process closes) before then.
bool WaitRequestTurn(std::string_view host);

}  // namespace quillark
