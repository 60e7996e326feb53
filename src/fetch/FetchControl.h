#pragma once

namespace hx {

struct FetchContext;

// The one way a fetch of the watched page begins: refuses while a fetch is
// under way (the status line shows a busy text, or a page check run is
// reading), cancels a transfer still running behind a non-busy text (and
// lets the poll timer run again, so the next poll fetches), and otherwise
// switches both timers off, gives the borrowed title back, re-targets the
// remembered window and starts the transfer of CurrentAddress.
void StartFetch(FetchContext& ctx);

}  // namespace hx
