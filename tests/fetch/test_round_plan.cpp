#include <QTest>

#include "fetch/RoundPlan.h"

using namespace hx;

namespace {

// Starts every page that may start now; their numbers in start order.
QList<int> StartAll(RoundPlan& plan) {
    QList<int> started;
    while (const std::optional<int> page = plan.StartNext()) started.append(*page);
    return started;
}

}  // namespace

class RoundPlanTest : public QObject {
    Q_OBJECT

  private slots:
    void hostOfAnAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("http") << "http://News.Example.com/a"
                              << "news.example.com";
        QTest::newRow("https with port") << "https://a.example:8443/"
                                         << "a.example";
        QTest::newRow("blanks around") << "  http://a.example/  "
                                       << "a.example";
        QTest::newRow("ftp") << "ftp://a.example/"
                             << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("no host") << "http:///x"
                                 << "";
        QTest::newRow("plain text") << "ニュース"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void hostOfAnAddress() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(WebAddressHost(address), host);
    }

    // At most four at once, one per host, in list order as far as they allow.
    void limitsHoldAndOrderFollowsTheList() {
        RoundPlan plan(
            {"http://a/1", "http://a/2", "http://b/1", "http://c/1", "http://d/1", "http://e/1"});
        QCOMPARE(StartAll(plan), QList<int>({0, 2, 3, 4}));
        QCOMPARE(plan.InFlight(), 4);
        plan.Finish(0);
        // a is free again and comes first; e waits for a place.
        QCOMPARE(StartAll(plan), QList<int>({1}));
        plan.Finish(3);
        QCOMPARE(StartAll(plan), QList<int>({5}));
        for (int page : {1, 2, 4, 5}) plan.Finish(page);
        QVERIFY(plan.AllDone());
        QCOMPARE(plan.Done(), 6);
        QVERIFY(!plan.StartNext());
    }

    // A body being checked keeps its place, so the bodies held stay bounded,
    // but not its host, whose next page may be read meanwhile.
    void aPageBeingCheckedFreesItsHostButNotItsPlace() {
        RoundPlan plan({"http://a/1", "http://a/2", "http://b/1", "http://c/1"}, 2);
        QCOMPARE(StartAll(plan), QList<int>({0, 2}));
        plan.EndTransfer(0);
        plan.EndTransfer(0);
        QCOMPARE(plan.InFlight(), 2);
        QCOMPARE(StartAll(plan), QList<int>());
        plan.Finish(2);
        QCOMPARE(StartAll(plan), QList<int>({1}));
        plan.Finish(0);
        QCOMPARE(StartAll(plan), QList<int>({3}));
        QCOMPARE(plan.Done(), 2);
        // A page that never started cannot end its transfer.
        RoundPlan other({"http://a/1", "http://a/2"}, 1);
        other.EndTransfer(1);
        other.Finish(1);
        QCOMPARE(other.Done(), 0);
        QCOMPARE(StartAll(other), QList<int>({0}));
    }

    void linesThatAreNotWebAddressesAreFailedFromTheStart() {
        RoundPlan plan({"メモ", "http://a/", "ftp://b/", "https://c/"});
        QCOMPARE(plan.Unfetchable(), QList<int>({0, 2}));
        QCOMPARE(plan.Done(), 2);
        QCOMPARE(StartAll(plan), QList<int>({1, 3}));
        plan.Finish(1);
        plan.Finish(3);
        QVERIFY(plan.AllDone());
    }

    // A page finished twice, or never started, changes nothing.
    void finishingIsCountedOnce() {
        RoundPlan plan({"http://a/", "http://b/"}, 1);
        QCOMPARE(StartAll(plan), QList<int>({0}));
        plan.Finish(1);
        plan.Finish(0);
        plan.Finish(0);
        QCOMPARE(plan.Done(), 1);
        QCOMPARE(plan.InFlight(), 0);
        QCOMPARE(StartAll(plan), QList<int>({1}));
    }

    // A long list on one host goes one page after the other.
    void oneHostGoesOneAtATime() {
        QStringList addresses;
        for (int i = 0; i < 1000; ++i) addresses << QStringLiteral("http://a.example/%1").arg(i);
        RoundPlan plan(addresses);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(StartAll(plan), QList<int>({i}));
            plan.Finish(i);
        }
        QVERIFY(plan.AllDone());
    }

    void emptyListIsDoneAtOnce() {
        RoundPlan plan({});
        QVERIFY(plan.AllDone());
        QVERIFY(!plan.StartNext());
    }
};

QTEST_GUILESS_MAIN(RoundPlanTest)
#include "test_round_plan.moc"
