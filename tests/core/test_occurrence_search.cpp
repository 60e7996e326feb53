#include <QtTest>
#include <random>
#include <string>
#include <vector>

#include "core/OccurrenceSearch.h"

using hx::FindOccurringPatterns;

namespace {

std::vector<bool> Literal(const std::vector<std::string_view>& patterns, std::string_view text) {
    std::vector<bool> found;
    for (std::string_view p : patterns) found.push_back(text.find(p) != std::string_view::npos);
    return found;
}

// Checks every pattern against the literal search and names the first that differs.
void CheckAgainstLiteral(const std::vector<std::string>& owned, std::string_view text) {
    const std::vector<std::string_view> patterns(owned.begin(), owned.end());
    const std::vector<bool> found = FindOccurringPatterns(patterns, text);
    const std::vector<bool> expected = Literal(patterns, text);
    QCOMPARE(found.size(), expected.size());
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (found[k] != expected[k]) {
            const QByteArray shown = QByteArray::fromStdString(owned[k]).toPercentEncoding();
            QFAIL(qPrintable(QStringLiteral("pattern %1 of %2 bytes: found=%3, text of %4 bytes: ")
                                 .arg(k)
                                 .arg(patterns[k].size())
                                 .arg(found[k])
                                 .arg(text.size()) +
                             QString::fromLatin1(shown)));
        }
    }
}

}  // namespace

class OccurrenceSearchTest : public QObject {
    Q_OBJECT

  private slots:
    void EdgeCases() {
        const std::string text =
            "the quick brown fox jumps over the lazy dog; 日本語のテキスト,end";
        std::vector<std::string> patterns = {"",
                                             "t",
                                             "g",
                                             "d",
                                             "z",
                                             "Q",
                                             "th",
                                             "og",
                                             "nd",
                                             "end",
                                             "xend",
                                             text,
                                             text + "!",
                                             "the lazy dog; 日本",
                                             "lazy dog; 日本語X",
                                             "テキスト",
                                             "キス",
                                             "\xAC",
                                             "\x97\xA5",
                                             "\xAC\xE8\xAA\x9E",
                                             "quick brown",
                                             "quick brown ",
                                             "quick brown f",
                                             "uick brown fo"};
        CheckAgainstLiteral(patterns, text);
        CheckAgainstLiteral(patterns, "");
        CheckAgainstLiteral(patterns, "e");
        CheckAgainstLiteral({"abc", "bc", "c", "abcd"}, "abc");
    }

    // Every length around the inner limits, at the start, in the middle and
    // at the very end of the text (where the wide loads stop).
    void EveryLengthAtEveryPlace() {
        std::mt19937 random(3);
        std::string text;
        for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + random() % 26);
        std::vector<std::string> patterns;
        for (std::size_t length = 1; length <= 40; ++length) {
            for (std::size_t at : {std::size_t{0}, std::size_t{77}, text.size() - length}) {
                std::string p = text.substr(at, length);
                patterns.push_back(p);
                p.back() = p.back() == 'a' ? 'b' : 'a';  // a near miss
                patterns.push_back(p);
                p.front() = '#';
                patterns.push_back(p);
            }
        }
        CheckAgainstLiteral(patterns, text);
    }

    // Repetitive text and patterns: the filters pass everything, the exact
    // part decides.
    void Repetitive() {
        const std::string text(50000, 'a');
        std::vector<std::string> patterns;
        for (std::size_t length : {1, 2, 5, 11, 12, 13, 30, 1000, 49999, 50000, 50001}) {
            patterns.push_back(std::string(length, 'a'));
            patterns.push_back(std::string(length - 1, 'a') + "b");
            patterns.push_back("b" + std::string(length - 1, 'a'));
        }
        CheckAgainstLiteral(patterns, text);

        // So many places of the pieces that they are not kept.
        CheckAgainstLiteral(
            {std::string(20, 'a'), std::string(19, 'a') + "b", "b" + std::string(30, 'a')},
            std::string(600000, 'a'));
        // A piece met only before the places overflowed still counts.
        CheckAgainstLiteral({"b" + std::string(30, 'a'), "c" + std::string(30, 'a')},
                            "b" + std::string(600000, 'a'));

        // So many patterns left for the exact scan that it runs in parts;
        // those that occur come last.
        std::string runs;
        while (runs.size() < 300000) runs += std::string(1000, 'a') + "b";
        std::vector<std::string> many;
        for (std::size_t length = 2100; length >= 12; --length)
            many.push_back(std::string(length, 'a'));
        const std::vector<std::string_view> views(many.begin(), many.end());
        const std::vector<bool> found = FindOccurringPatterns(views, runs);
        for (std::size_t k = 0; k < many.size(); ++k) QCOMPARE(found[k], many[k].size() <= 1000);

        std::string periodic;
        while (periodic.size() < 20000) periodic += "abcab";
        CheckAgainstLiteral(
            {"abcababcab", "abcabcab", "cababcababcababc", "bcababcababcababcababcababcaa",
             periodic.substr(7, 5000), periodic.substr(7, 5000) + "c"},
            periodic);
    }

    // Patterns that begin alike share their filter entries; meeting one of
    // them must not hide the others.
    void SharedBeginnings() {
        // Far apart, so that the text is scanned in several batches.
        const std::string gap(10000, '.');
        const std::string text =
            "..abcdefX..abcX..日本語A" + gap + "zzabcdefY..abcY..日本語B" + gap + "end";
        CheckAgainstLiteral(
            {"abcdefX", "abcdefY", "abcdefZ", "abcX", "abcY", "abcZ", "ab", "abc", "abcdef",
             "日本語A", "日本語B", "日本語C", "日本", "zzabcdefY..", "zzabcdefZ.."},
            text);
    }

    // Bytes that cannot start a UTF-8 character at the start of a pattern,
    // or everywhere in it.
    void ContinuationBytes() {
        const std::string text =
            "\x80\x80\x80\xE3\x81\x82\xE3\x81\x84\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B"
            "\x8C";
        CheckAgainstLiteral(
            {"\x81\x82", "\x81\x82\xE3\x81\x84", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B",
             "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8C",
             "\x80\x80\x80\xE3\x81\x82\xE3\x81\x84\x80\x81\x82", "\x80\x80\xE3", "\x8C", "\x8D"},
            text);
    }

    // Random texts and patterns over small alphabets (with multibyte
    // characters): dense matches, partial matches and misses together.
    void RandomAgainstLiteral() {
        std::mt19937 random(99);
        const std::vector<std::string> alphabets[] = {{"a", "b"},
                                                      {"a", "b", "c", "d", "e", "f", "g", "h"},
                                                      {"\u3042", "\u3044", "a", "\u65E5", "\xE3"}};
        for (int round = 0; round < 400; ++round) {
            const auto& letters = alphabets[round % 3];
            std::string text;
            const std::size_t size = random() % (round % 10 == 0 ? 5000 : 300);
            while (text.size() < size) text += letters[random() % letters.size()];
            std::vector<std::string> patterns;
            const int count = 1 + static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i) {
                if (!text.empty() && random() % 2 == 0) {
                    const std::size_t at = random() % text.size();
                    std::string p = text.substr(at, 1 + random() % 40);
                    if (random() % 3 == 0) p[random() % p.size()] ^= 1;
                    patterns.push_back(p);
                } else {
                    std::string p;
                    const std::size_t length = random() % 30;
                    while (p.size() < length) p += letters[random() % letters.size()];
                    patterns.push_back(p);
                }
            }
            CheckAgainstLiteral(patterns, text);
        }
    }

    // Texts of more than a megabyte are scanned in two halves at once:
    // patterns across the middle (wherever the cut falls near it), in one
    // half only, at the very end, and nowhere; every length the filters
    // treat differently.
    void LongTextAcrossItsMiddle() {
        std::mt19937 random(5);
        const std::vector<std::string> letters = {"a", "b", "c", "d", "\u3042", "\u65E5", " "};
        std::string text;
        // Every position near the middle starts a character, so that a
        // pattern may start at each.
        while (text.size() < (std::size_t{3} << 18) - 100)
            text += letters[random() % letters.size()];
        while (text.size() < (std::size_t{3} << 18) + 100) text += letters[random() % 4];
        while (text.size() < (std::size_t{3} << 19)) text += letters[random() % letters.size()];
        text += "QZQ";
        const std::size_t middle = text.size() / 2;
        std::vector<std::string> patterns;
        for (std::size_t length : {2, 3, 5, 6, 8, 11, 12, 13, 20, 40}) {
            for (std::size_t from = middle - 24; from < middle + 4; ++from) {
                std::string p = text.substr(from, length);
                patterns.push_back(p);
                p[length / 2] = 'Z';
                if (from % 7 == 0) patterns.push_back(p);
            }
            patterns.push_back(text.substr(1000, length));
            patterns.push_back(text.substr(text.size() - 1000, length));
            patterns.push_back(text.substr(text.size() - std::min<std::size_t>(length, 3)));
        }
        CheckAgainstLiteral(patterns, text);
    }

    // A second half so repetitive that nearly every position passes the
    // filters: more hits than the other thread keeps.
    void LongTextWithARepetitiveHalf() {
        std::mt19937 random(6);
        std::string text;
        while (text.size() < (std::size_t{3} << 18)) text += static_cast<char>('c' + random() % 20);
        while (text.size() < (std::size_t{3} << 19)) text += "ab";
        text += "QZQ";
        CheckAgainstLiteral({"ab", "abZ", "ba", "bab", "ZQ", "ababababababababababX",
                             "babababababababababa", "abababababababababababababQZQ",
                             text.substr(100, 30), text.substr((std::size_t{3} << 18) - 10, 30)},
                            text);
    }
};

QTEST_GUILESS_MAIN(OccurrenceSearchTest)
#include "test_occurrence_search.moc"
