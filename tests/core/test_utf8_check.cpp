#include <QByteArrayView>
#include <QTest>
#include <random>
#include <string>

#include "core/Utf8Check.h"

using namespace hx;

namespace {

// Qt's own answer is the reference: a page's bytes are taken as its text
// only where Qt's decoder would give exactly that text.
bool QtSaysValid(const std::string& bytes) {
    return QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8();
}

// Both checks agree with Qt, and `bytes` is placed at every offset of a
// 32-byte block (and across the end of one) with text before and after it.
void CheckEverywhere(const std::string& bytes) {
    const std::string fillers[] = {"a", "\xE6\x97\xA5"};
    for (const std::string& filler : fillers) {
        for (std::size_t before = 0; before < 40; ++before) {
            std::string text;
            while (text.size() + filler.size() <= before) text += filler;
            text.append(before - text.size(), 'b');
            text += bytes;
            for (const std::string& after : {std::string(), std::string(40, 'c'), filler}) {
                const std::string whole = text + after;
                const bool expected = QtSaysValid(whole);
                if (IsValidUtf8(whole) != expected || IsValidUtf8ByteByByte(whole) != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("disagrees on %1 at offset %2")
                            .arg(QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' ')))
                            .arg(before)));
            }
        }
    }
}

}  // namespace

class Utf8CheckTest : public QObject {
    Q_OBJECT

  private slots:
    void namedSequences_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("two-byte") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three-byte") << QByteArray("\xE6\x97\xA5") << true;
        QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("highest") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("noncharacter") << QByteArray("\xEF\xBF\xBF") << true;
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << true;
        QTest::newRow("stray continuation") << QByteArray("\x80") << false;
        QTest::newRow("lead at the end") << QByteArray("\xE6\x97") << false;
        QTest::newRow("lead then ASCII") << QByteArray(
                                                "\xC3"
                                                "a")
                                         << false;
        QTest::newRow("overlong two-byte") << QByteArray("\xC1\xBF") << false;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x9F\xBF") << false;
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("FF") << QByteArray("\xFF") << false;
        QTest::newRow("too many continuations") << QByteArray("\xC3\xA9\xA9") << false;
    }
    void namedSequences() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const std::string text = bytes.toStdString();
        QCOMPARE(IsValidUtf8(text), valid);
        QCOMPARE(IsValidUtf8ByteByByte(text), valid);
        CheckEverywhere(text);
    }

    // Every lead byte with every class of byte after it (the bounds of the
    // continuation range and of the special second-byte ranges, and bytes
    // outside it), up to four bytes, against Qt's answer.
    void everyLeadWithEveryFollowerClass() {
        const unsigned char followers[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                           0x9F, 0xA0, 0xBF, 0xC0, 0xE6, 0xFF};
        for (int lead = 0; lead < 256; ++lead) {
            for (unsigned char second : followers) {
                for (unsigned char third : followers) {
                    for (unsigned char fourth : {0x41, 0x80, 0xBF, 0xC0}) {
                        const std::string bytes{char(lead), char(second), char(third),
                                                char(fourth)};
                        // Two places: inside one block, and across the end of one.
                        for (std::size_t before : {std::size_t{3}, std::size_t{30}}) {
                            const std::string text = std::string(before, 'x') + bytes;
                            const bool expected = QtSaysValid(text);
                            if (IsValidUtf8(text) != expected ||
                                IsValidUtf8ByteByByte(text) != expected)
                                QFAIL(qPrintable(
                                    QString::fromLatin1(QByteArray::fromStdString(bytes).toHex())));
                        }
                    }
                }
            }
        }
    }

    // Long texts of mostly well-formed characters with a wrong byte here
    // and there, against Qt's answer.
    void randomTexts() {
        std::mt19937 random(20261213);
        const std::string pieces[] = {
            "a", "<p>", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE3\x80\x80"};
        int invalid = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const int length = int(random() % 300);
            for (int k = 0; k < length; ++k) {
                if (random() % 400 == 0)
                    text += char(random() % 256);
                else
                    text += pieces[random() % std::size(pieces)];
            }
            const bool expected = QtSaysValid(text);
            invalid += expected ? 0 : 1;
            QCOMPARE(IsValidUtf8(text), expected);
            QCOMPARE(IsValidUtf8ByteByByte(text), expected);
        }
        // Both kinds of text were tried.
        QVERIFY(invalid > 300 && invalid < 2700);
    }
};

QTEST_GUILESS_MAIN(Utf8CheckTest)
#include "test_utf8_check.moc"
