#pragma once

namespace hx {

struct FetchContext;

// The handler of the transfer's StateChanged. State 12 runs a page check:
// reads the body (yielding once to pending window events after the first
// chunk), normalises and compares it, records and announces new text, stores
// the snapshot and puts the timers, the ticker text and the remembered window
// into their next state. The run owns the body it reads: while it is in
// progress (WatchState::PageCheckRunning) StartFetch starts nothing, even
// when a command in the yield has replaced the busy text. A failed transfer
// ends the fetch with a status text naming the reason and the poll timer on,
// so the next poll tries again. Every other state changes nothing.
void PageCheck(FetchContext& ctx, int transferState);

}  // namespace hx
