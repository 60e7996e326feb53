#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/RoundPlan.h"
#include "ports/TransferClient.h"
#include "state/WatchListModel.h"

namespace hx {

struct FetchContext;
struct PageCheckFindings;
class PageCheckRuns;

// The key a page of `address` keeps its snapshot under, given the page's own
// key, while the watch keeps snapshot owners (FetchContext::snapshotOwners);
// none otherwise, and the page's own key is used.
std::function<std::string(std::string_view)> SnapshotKeysOf(const FetchContext& ctx,
                                                            const QString& address);

// What one page of a round came to, for the round's end.
struct RoundPageEnd {
    QString address;
    QString title;  // the page's own key, or the last one known
    PageReadResult result = PageReadResult::NotRead;
    QString failureReason;  // with Failed
    int newLines = 0;       // with Updates
    // With Updates whose record is in the log: what is announced.
    bool logged = false;
    std::string changeText;
    QString shownChange;
    QString notificationBody;  // when notifications were on
    QString tickerText;
};

struct RoundReport {
    QList<RoundPageEnd> pages;  // in list order
    // File problems of the round the user has not been told of yet.
    QStringList fileProblems;
};

// The end of a round, on the window's thread: one notification per page with
// news (or one for all when more than kPagesNotifiedOneByOne have news), the
// summary in the status line with every page in its tooltip, at most one
// alert box for every page whose news holds an alert word, and the round's
// news in the ticker, each page's text led by its name.
void FinishRound(FetchContext& ctx, const RoundReport& report);
inline constexpr int kPagesNotifiedOneByOne = 3;

// A round over the whole address list (and the chosen address, when it is
// not listed): every page is read once, at most RoundPlan's number of pages
// at once and one transfer per host, each on one of a few transfers that
// serve page after page. A page counts as in flight from its request until
// its check has ended, so the bodies held at once are bounded by that
// number, not by the length of the list; its host is free for the next page
// once its body is in. Each address keeps the validators of its last
// stored version here, between rounds, and hands them to its next request.
// Each page that arrives goes through the same page check work as the chosen
// page, on the runs' pool; the chosen page's text is what the window shows.
class PageRound {
  public:
    using TransferFactory = std::function<std::unique_ptr<TransferClient>()>;

    PageRound(PageCheckRuns& runs, WatchListModel& list, TransferFactory makeTransfer);
    ~PageRound();
    PageRound(const PageRound&) = delete;
    PageRound& operator=(const PageRound&) = delete;

    bool Running() const { return plan_.has_value(); }
    // A poll: starts a round, or, while one is under way, the next one as
    // soon as it has ended (never two at once).
    void Poll();
    // The program ends: every transfer stops, and nothing of the round
    // reaches the window any more.
    void Stop();

  private:
    void StartRound();
    // Starts what the limits allow, shows the progress, ends the round once
    // every page has ended.
    void Advance();
    void StartPage(int page);
    void OnTransferEnded(TransferClient& transfer, int transferState);
    // `shown`: the page was the chosen one when it arrived, so its text was made.
    void OnWorkEnded(quint64 round, int page, bool shown, const PageCheckFindings& found);
    void EndPage(int page, RoundPageEnd end);
    void EndRound();
    // A transfer that runs no request, made when none is free.
    TransferClient& FreeTransfer();

    PageCheckRuns& runs_;
    WatchListModel& list_;
    TransferFactory makeTransfer_;
    // Receives the transfers' reports; gone with the round engine.
    QObject receiver_;
    std::vector<std::unique_ptr<TransferClient>> transfers_;
    std::vector<TransferClient*> freeTransfers_;
    QHash<TransferClient*, int> transferring_;  // the page each busy transfer reads
    // By address: the version its last stored text came from.
    QHash<QString, PageValidators> validators_;
    // By page of this round: the version its response named, kept for its
    // address once its text is stored.
    QHash<int, PageValidators> arrived_;
    QHash<QString, QString> titles_;  // by address
    std::optional<RoundPlan> plan_;
    RoundReport report_;
    int ended_ = 0;
    quint64 round_ = 0;  // tells this round's work from an earlier one's
    bool pollWaiting_ = false;
    bool stopped_ = false;
};

}  // namespace hx
