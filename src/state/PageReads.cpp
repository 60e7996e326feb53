#include "state/PageReads.h"

namespace hx {

bool PageReads::StartRequest(const QString& address, TimePoint now) {
    const Page& page = pages_[address];
    const bool whole = page.distrusted || !page.lastWhole ||
                       page.conditionalInRow >= kConditionalReadsInRow ||
                       now - *page.lastWhole >= kWholeReadEvery;
    inFlight_ = Request{address, whole};
    return whole;
}

void PageReads::NotModified() {
    if (!inFlight_) return;
    Page& page = pages_[inFlight_->address];
    ++page.conditionalInRow;
    page.notModifiedSinceWhole = true;
    inFlight_.reset();
}

void PageReads::WholePage(TimePoint now, bool news) {
    if (!inFlight_) return;
    Page& page = pages_[inFlight_->address];
    // Only a read without validators proves that the server's "not modified"
    // answers were wrong: a conditional one may have caught a real change.
    if (inFlight_->whole && page.notModifiedSinceWhole && news) page.distrusted = true;
    page.conditionalInRow = 0;
    page.lastWhole = now;
    page.notModifiedSinceWhole = false;
    inFlight_.reset();
}

void PageReads::Failed() { inFlight_.reset(); }

}  // namespace hx
