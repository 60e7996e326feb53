#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace hx {

// The host of an http or https address with a host, lower-cased; empty for
// anything else, which is never fetched.
QString WebAddressHost(const QString& address);

// The order of one round over the address list: which page may start next.
// At most `maxTransfers` pages are in flight at once (from their request
// until their check has ended: each holds its body meanwhile) and at most
// one transfer per host, so a slow or hostile server holds up only its own
// pages; pages start in list order as far as those limits allow. Lines that
// are not web addresses never start: they are failed from the beginning.
class RoundPlan {
  public:
    static constexpr int kDefaultMaxTransfers = 4;

    explicit RoundPlan(const QStringList& addresses, int maxTransfers = kDefaultMaxTransfers);

    int Total() const { return int(pages_.size()); }
    const QString& Address(int page) const { return pages_[page].address; }
    // The lines that are not web addresses, in list order.
    QList<int> Unfetchable() const;

    // The next page that may start now, marked as started; none while the
    // limits are reached or every page has started.
    std::optional<int> StartNext();
    // A started page's transfer has ended: its host may serve the next page
    // while its body is checked.
    void EndTransfer(int page);
    // A started page is done (read, failed or given up).
    void Finish(int page);

    int InFlight() const { return inFlight_; }
    // Pages done so far, the unfetchable ones included.
    int Done() const { return done_; }
    bool AllDone() const { return done_ == Total(); }

  private:
    enum class Stage { Waiting, Started, Received, Done };
    struct Page {
        QString address;
        QString host;
        Stage stage = Stage::Waiting;
    };

    QList<Page> pages_;
    int maxTransfers_;
    int inFlight_ = 0;
    int done_ = 0;
    int firstWaiting_ = 0;  // no page before it is waiting
    QSet<QString> busyHosts_;
};

}  // namespace hx
