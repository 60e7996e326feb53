/*
 * Tests the address list commands against a temporary program folder, checking the in-memory
 * WatchState, the list file's bytes, the status text and the recorded message boxes together.
 * AddAddress is driven by data rows for duplicates, empty input and letter case, then by write
 * failures prepared through file fixtures. FirstStart is checked for creating the list file and
 * greeting, and for showing a failure before the welcome when the file cannot be created.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "store/AddressListFile.h"
#include "testing/FileFixtures.h"
#include "testing/RecordingServices.h"
#include "watch/AddressListCommands.h"

using namespace hx;
using namespace hx::testing;
namespace fs = std::filesystem;

namespace {

// Reads the list back through LoadAddressList, so a test sees what a later start would load rather
// than raw bytes.
QStringList FileEntries(const fs::path& folder) {
    QStringList list;
    for (std::string_view entry : LoadAddressList(folder).entries) {
        list << QString::fromUtf8(entry.data(), qsizetype(entry.size()));
    }
    return list;
}

}  // namespace

class AddressListCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void addAddress_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("added");
        const QStringList listed{"https://a.example/", "https://b.example/"};
        QTest::newRow("new address") << listed << "https://c.example/" << true;
        QTest::newRow("Japanese address") << listed << "https://例え.jp/ニュース" << true;
        QTest::newRow("empty box") << listed << "" << false;
        QTest::newRow("same as the first entry") << listed << "https://a.example/" << false;
        QTest::newRow("same as the last entry") << listed << "https://b.example/" << false;
        QTest::newRow("other letter case") << listed << "https://A.example/" << true;
        QTest::newRow("empty list") << QStringList{} << "https://a.example/" << true;
    }
    void addAddress() {
        QFETCH(QStringList, entries);
        QFETCH(QString, boxText);
        QFETCH(bool, added);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        std::string before;
        // The file and the state start with the same entries, each file line ending in CRLF.
        for (const QString& e : entries) before += e.toStdString() + "\r\n";
        WriteFileBytes(AddressListPath(folder), before);

        WatchState state;
        state.SetAppDir(folder);
        for (const QString& e : entries) state.AppendAddressEntry(e);
        state.SetAddressBoxText(boxText);
        RecordingMessageBox messages;
        AddAddress(state, messages);

        // No row shows a box, not even a rejected one; the box text and the current address stay
        // as they were.
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(state.AddressBoxText(), boxText);
        QCOMPARE(state.CurrentAddress(), kBuiltInDefaultAddress);
        if (added) {
            // An accepted address goes at the end of the list, and the file grows by exactly one
            // CRLF line.
            QCOMPARE(state.AddressEntries(), entries + QStringList{boxText});
            QCOMPARE(ReadFileBytes(AddressListPath(folder)),
                     before + boxText.toStdString() + "\r\n");
            QCOMPARE(state.StatusText(), StatusTexts::AddressAdded);
        } else {
            QCOMPARE(state.AddressEntries(), entries);
            QCOMPARE(ReadFileBytes(AddressListPath(folder)), before);
            QCOMPARE(state.StatusText(), StatusTexts::Idle);
        }
    }

    void addressWithCommaIsOneEntryUntilTheNextStart() {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        WatchState state;
        state.SetAppDir(folder);
        state.SetAddressBoxText("https://a.example/?x=1,2");
        RecordingMessageBox messages;
        AddAddress(state, messages);
        QCOMPARE(state.AddressEntries(), QStringList{"https://a.example/?x=1,2"});
        QCOMPARE(FileEntries(folder), (QStringList{"https://a.example/?x=1", "2"}));
    }

    // Each row's setup string picks how PrepareWriteFailure makes the write fail.
    void failedAddIsShownAndChangesNothing_data() { AddWriteFailureRows(); }
    void failedAddIsShownAndChangesNothing() {
        QFETCH(QString, setup);
        QTemporaryDir dir;
        const std::string original = "https://a.example/\r\n";
        const fs::path folder =
            PrepareWriteFailure(setup, dir.path().toStdString(), "address.log", original);
        if (setup == "read-only") {
            // Root ignores permission bits, so the write would succeed and the row would prove
            // nothing.
            if (RunningAsRoot()) QSKIP("permission bits do not stop root");
            fs::permissions(AddressListPath(folder), fs::perms::owner_read);
        }

        WatchState state;
        state.SetAppDir(folder);
        // For these setups the file already holds this address, so the state mirrors it before the
        // add.
        if (setup == "size limit" || setup == "read-only")
            state.AppendAddressEntry("https://a.example/");
        const QStringList entriesBefore = state.AddressEntries();
        state.SetAddressBoxText("https://new.example/");
        QSignalSpy statusSpy(&state, &WatchState::StatusTextChanged);
        RecordingMessageBox messages;
        {
            std::optional<FileSizeLimit> limit;
            if (setup == "size limit") limit.emplace(original.size() + 4);
            AddAddress(state, messages);
        }

        // A failed add shows exactly one box naming the list path, leaves the entries as they were
        // and never emits StatusTextChanged.
        QCOMPARE(messages.messages.size(), 1);
        const QString shown = messages.messages.first();
        QVERIFY2(shown.contains(QString::fromStdString(AddressListPath(folder).string())),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("追加できませんでした")), qPrintable(shown));
        QCOMPARE(state.AddressEntries(), entriesBefore);
        QCOMPARE(state.StatusText(), StatusTexts::Idle);
        QCOMPARE(statusSpy.count(), 0);
        // Only these setups have a file whose bytes and loaded entries can be compared afterwards.
        if (setup == "size limit" || setup == "read-only") {
            QCOMPARE(ReadFileBytes(AddressListPath(folder)), original);
            QCOMPARE(FileEntries(folder), entriesBefore);
        }
    }

    void firstStartCreatesTheListAndGreets() {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        WatchState state;
        state.SetAppDir(folder);
        RecordingMessageBox messages;
        // Starts non-empty, so the later isEmpty check fails if the greeting is never shown.
        QStringList entriesWhileGreeting{"not called"};
        messages.onShow = [&](const QString&) { entriesWhileGreeting = state.AddressEntries(); };

        FirstStart(state, messages);

        QCOMPARE(messages.messages,
                 QStringList{QStringLiteral("hx_pagebotをご利用頂き誠にありがとうございます")});
        QCOMPARE(ReadFileBytes(AddressListPath(folder)),
                 kBuiltInDefaultAddress.toStdString() + "\r\n");
        // The list of this run stays empty; the next start lists the address.
        QVERIFY(entriesWhileGreeting.isEmpty());
        QVERIFY(state.AddressEntries().isEmpty());
        // The box is filled with the default address even though this run's list stays empty.
        QCOMPARE(state.AddressBoxText(), kBuiltInDefaultAddress);
        QCOMPARE(state.StatusText(), StatusTexts::Idle);
        AddressListLoad next = LoadAddressList(folder);
        QCOMPARE(next.status, AddressListLoad::Status::Loaded);
        QCOMPARE(FileEntries(folder), QStringList{kBuiltInDefaultAddress});
    }

    // Three ways creating the list fails: no folder, a file already there that must be kept, and a
    // folder that allows no new files.
    void firstStartFailureIsShownBeforeTheGreeting_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("program folder missing") << "missing";
        QTest::newRow("list already there") << "existing";
        QTest::newRow("read-only folder") << "read-only";
    }
    void firstStartFailureIsShownBeforeTheGreeting() {
        QFETCH(QString, setup);
        QTemporaryDir dir;
        fs::path folder = dir.path().toStdString();
        if (setup == "missing") folder /= "gone";
        if (setup == "existing") WriteFileBytes(AddressListPath(folder), "mine\r\n");
        if (setup == "read-only") {
            if (RunningAsRoot()) QSKIP("permission bits do not stop root");
            // Read and execute only, so no file can be created inside the folder.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
        WatchState state;
        state.SetAppDir(folder);
        RecordingMessageBox messages;
        FirstStart(state, messages);
        // Restores permissions before any check, since a failing QCOMPARE returns early and
        // QTemporaryDir could not remove the folder otherwise.
        fs::permissions(dir.path().toStdString(), fs::perms::owner_all);

        // The failure comes first and the welcome second, so the user sees the error before the
        // greeting.
        QCOMPARE(messages.messages.size(), 2);
        QVERIFY2(
            messages.messages[0].contains(QString::fromStdString(AddressListPath(folder).string())),
            qPrintable(messages.messages[0]));
        QCOMPARE(messages.messages[1], MessageTexts::Welcome);
        if (setup == "existing") {
            QCOMPARE(ReadFileBytes(AddressListPath(folder)), std::string("mine\r\n"));
        } else {
            // A failed creation leaves no partial file behind.
            QVERIFY(!fs::exists(AddressListPath(folder)));
        }
    }
};

QTEST_MAIN(AddressListCommandsTest)
#include "test_address_list_commands.moc"
