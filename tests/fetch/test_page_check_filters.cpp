#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "FetchFixture.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/PageCheckRun.h"
#include "fetch/PageCheckWork.h"
#include "pagefilter/PagesIni.h"
#include "pagefilter/SegmentHistory.h"
#include "state/StatusTexts.h"
#include "testing/FileFixtures.h"

using hx::PageCheckFindings;
using hx::PageCheckJob;
using hx::PageOutcome;
using hx::testing::FetchFixture;
using hx::testing::ReadFileBytes;
using hx::testing::WriteFileBytes;
namespace StatusTexts = hx::StatusTexts;
namespace fs = std::filesystem;

namespace {

const hx::CalendarDate kToday{2024, 5, 24};
const QString kAddress = QStringLiteral("http://127.0.0.1/news");

// A page as they come: a clock and a counter up top, an inline script with a
// token, a rotating "related" block, the article.
QString Page(int read, const QString& related, const QString& article) {
    return QStringLiteral(
               "<html><head><title>News</title><script>var token='t%1';</script></head>"
               "<body><div id=\"top\"><span>12:%2</span><span>閲覧数%3</span></div>"
               "<div class=\"related\"><p>%4</p></div>"
               "<div id=\"article\"><!-- build %1 --><p>本文です</p>%5</div></body></html>")
        .arg(read)
        .arg(10 + read)
        .arg(1000 + read)
        .arg(related, article);
}

struct Watch {
    QTemporaryDir dir;
    fs::path appDir{dir.path().toStdString()};
    std::shared_ptr<hx::PageCheckMemory> memory = std::make_shared<hx::PageCheckMemory>();

    PageCheckFindings Read(const QString& page) {
        return hx::WorkOnPage(
            PageCheckJob{page, {}, appDir, kAddress, kToday, true, {}, memory, {}});
    }
    std::string Snapshot() const { return ReadFileBytes(hx::SnapshotPath(appDir, "News")); }
    std::string Log() const {
        return fs::exists(hx::UpdateLogPath(appDir, kToday))
                   ? ReadFileBytes(hx::UpdateLogPath(appDir, kToday))
                   : std::string();
    }
};

}  // namespace

class TestPageCheckFilters : public QObject {
    Q_OBJECT

  private slots:
    // Three reads of a page; the news of the second and the third.
    void settingsDecideWhatIsNews_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("third");
        // Read 2 brings variant B of the related block and a real paragraph;
        // read 3 brings variant A back.
        QTest::newRow("no settings")
            << ""
            << " vartoken='t2'\r\n 12:12\r\n 閲覧数1002\r\n B\r\n 本当の続報\r\n"
            << " vartoken='t3'\r\n 12:13\r\n 閲覧数1003\r\n A\r\n";
        QTest::newRow("scripts dropped") << "DropScripts=1\n"
                                         << " 12:12\r\n 閲覧数1002\r\n B\r\n 本当の続報\r\n"
                                         << " 12:13\r\n 閲覧数1003\r\n A\r\n";
        QTest::newRow("ignore patterns")
            << "Ignore1=^\\d+:\\d+$\nIgnore2=^閲覧数\nIgnore3=^vartoken="
            << " B\r\n 本当の続報\r\n"
            << " A\r\n";
        // Variant A was on the page two reads ago.
        QTest::newRow("history")
            << "History=20\n"
            << " vartoken='t2'\r\n 12:12\r\n 閲覧数1002\r\n B\r\n 本当の続報\r\n"
            << " vartoken='t3'\r\n 12:13\r\n 閲覧数1003\r\n";
        QTest::newRow("selection") << "Selector1=#article p\n"
                                   << " 本当の続報\r\n"
                                   << "";
        QTest::newRow("selection, scripts and patterns")
            << "Selector1=#article, .related\nDropScripts=1\nIgnore1=^[AB]$"
            << " 本当の続報\r\n"
            << "";
    }
    void settingsDecideWhatIsNews() {
        QFETCH(QString, ini);
        QFETCH(QString, second);
        QFETCH(QString, third);
        Watch watch;
        if (!ini.isEmpty())
            WriteFileBytes(hx::PageSettingsPath(watch.appDir),
                           "[" + kAddress.toStdString() + "]\n" + ini.toStdString() + "\n");
        QCOMPARE(watch.Read(Page(1, "A", "")).outcome, PageOutcome::FirstRead);

        const PageCheckFindings news = watch.Read(Page(2, "B", "<p>本当の続報</p>"));
        QCOMPARE(QString::fromStdString(news.changeText), second);
        QCOMPARE(news.outcome, second.isEmpty() ? PageOutcome::NoUpdates : PageOutcome::Updates);
        // The snapshot holds the whole (selected) page, news or not.
        QVERIFY(watch.Snapshot().find("本当の続報") != std::string::npos);
        QVERIFY(watch.Log().find(" 本当の続報\r\n") != std::string::npos);

        const PageCheckFindings later = watch.Read(Page(3, "A", "<p>本当の続報</p>"));
        QCOMPARE(QString::fromStdString(later.changeText), third);
        if (!third.isEmpty()) {
            QVERIFY(later.tickerText.startsWith(third));
            QVERIFY(later.notificationBody.contains(third.split("\r\n").first().trimmed()));
        }
        QVERIFY(watch.Log().find(third.toStdString()) != std::string::npos);
    }

    // The history remembers exactly its last reads: with three, a variant
    // seen two reads ago is no news, one last seen three reads ago is.
    void historyLengthCounts() {
        Watch watch;
        WriteFileBytes(hx::PageSettingsPath(watch.appDir),
                       "[" + kAddress.toStdString() + "]\nSelector1=.related\nHistory=3\n");
        QStringList news;
        for (const char* variant : {"A", "B", "C", "A", "B", "D", "C"})
            news.append(QString::fromStdString(watch.Read(Page(1, variant, "")).changeText));
        QCOMPARE(news, QStringList({"", " B\r\n", " C\r\n", "", "", " D\r\n", " C\r\n"}));
        // The snapshot is the last read all the same.
        QCOMPARE(watch.Snapshot(), std::string(";News;C;\r\n"));
        QCOMPARE(fs::status(hx::HistoryPath(watch.appDir, "News")).permissions() & fs::perms::all,
                 fs::perms::owner_read | fs::perms::owner_write);
    }

    // A page with settings is compared at every read, even with the body it
    // had last time: every read goes into its history, and the history
    // decides later what is news. With two reads kept, A is news again once
    // two reads of B have pushed it out.
    void sameBodyAgainGoesIntoTheHistory() {
        Watch watch;
        WriteFileBytes(hx::PageSettingsPath(watch.appDir),
                       "[" + kAddress.toStdString() + "]\nSelector1=.related\nHistory=2\n");
        QStringList news;
        for (const char* variant : {"A", "B", "B", "A"}) {
            const PageCheckFindings found = watch.Read(Page(1, variant, ""));
            QVERIFY(!found.sameAsLastCheck);
            news.append(QString::fromStdString(found.changeText));
        }
        QCOMPARE(news, QStringList({"", " B\r\n", "", " A\r\n"}));
    }

    // Settings that keep a page from being compared end the run with a
    // status that says why, write nothing and show the page whole.
    void unusableSettingsEndTheRun_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing selected") << "Selector1=#gone" << StatusTexts::NothingSelected;
        QTest::newRow("invalid pattern")
            << "Ignore1=(" << StatusTexts::PageSettingsUnusable(QStringLiteral("無視パターン"));
        QTest::newRow("invalid line")
            << "History=many"
            << StatusTexts::PageSettingsUnusable(QStringLiteral("pages.ini の 2"));
        QTest::newRow("file is a folder")
            << "" << StatusTexts::PageSettingsUnusable(QStringLiteral("「"));
    }
    void unusableSettingsEndTheRun() {
        QFETCH(QString, ini);
        QFETCH(QString, status);
        FetchFixture f;
        const fs::path iniPath = hx::PageSettingsPath(f.AppDir());
        if (ini.isEmpty())
            fs::create_directory(iniPath);
        else
            WriteFileBytes(iniPath,
                           "[" + kAddress.toStdString() + "]\n" + ini.toStdString() + "\n");
        f.state.SetCurrentAddress(kAddress);
        f.state.SetStatusText(StatusTexts::FetchStarted);
        f.transfer.chunks = {Page(1, "A", "")};

        hx::PageCheck(f.runs, hx::TransferResponseCompleted);
        QVERIFY(f.RunEnds());

        QVERIFY2(f.state.StatusText().startsWith(status), qPrintable(f.state.StatusText()));
        QVERIFY(f.state.PageText().contains(QStringLiteral("本文です")));
        QVERIFY(f.state.PollTimerEnabled());
        QVERIFY(!f.state.TickerTimerEnabled());
        QCOMPARE(f.Files(), QStringList({"pages.ini"}));
        QVERIFY(f.messages.messages.isEmpty());
    }
};

QTEST_MAIN(TestPageCheckFilters)
#include "test_page_check_filters.moc"
