#include <QTest>
#include <string>

#include "core/BigBuffers.h"

using namespace hx;

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

// A buffer with room for `bytes`, written to, as a page read leaves it.
std::string UsedBuffer(std::size_t bytes) {
    std::string buffer;
    buffer.reserve(bytes);
    buffer.assign(bytes, 'x');
    return buffer;
}

}  // namespace

class BigBuffersTest : public QObject {
    Q_OBJECT

  private slots:
    // The smallest kept buffer with room serves, emptied; the others stay.
    void aKeptBufferServesTheNextTake() {
        BigBufferShelf shelf(4, 64 * kMB);
        std::string large = UsedBuffer(8 * kMB);
        std::string small = UsedBuffer(3 * kMB);
        const char* const largeMemory = large.data();
        const char* const smallMemory = small.data();
        shelf.Keep(std::move(large));
        shelf.Keep(std::move(small));
        QCOMPARE(shelf.KeptCount(), std::size_t{2});

        const std::string taken = shelf.Take(2 * kMB);
        QCOMPARE(static_cast<const void*>(taken.data()), static_cast<const void*>(smallMemory));
        QVERIFY(taken.empty());
        QCOMPARE(shelf.KeptCount(), std::size_t{1});

        const std::string next = shelf.Take(5 * kMB);
        QCOMPARE(static_cast<const void*>(next.data()), static_cast<const void*>(largeMemory));
        QCOMPARE(shelf.KeptCount(), std::size_t{0});
    }

    // Too small a request, or no kept buffer with room: a new buffer, and
    // what is kept stays kept.
    void otherwiseANewBufferIsMade() {
        BigBufferShelf shelf(4, 64 * kMB);
        shelf.Keep(UsedBuffer(4 * kMB));

        const std::string bigger = shelf.Take(6 * kMB);
        QVERIFY(bigger.capacity() >= 6 * kMB);
        const std::string tiny = shelf.Take(1000);
        QVERIFY(tiny.capacity() >= 1000);
        QVERIFY(tiny.capacity() < BigBufferShelf::kKeptFrom);
        QCOMPARE(shelf.KeptCount(), std::size_t{1});
    }

    // Small buffers are not kept; over either limit the smallest go first;
    // FreeAll lets everything go.
    void keepsWithinItsLimits() {
        BigBufferShelf shelf(3, 20 * kMB);
        shelf.Keep(UsedBuffer(1000));
        QCOMPARE(shelf.KeptCount(), std::size_t{0});

        for (std::size_t mb : {2, 3, 4, 5}) shelf.Keep(UsedBuffer(mb * kMB));
        QCOMPARE(shelf.KeptCount(), std::size_t{3});  // the 2 MB one went
        QVERIFY(shelf.KeptBytes() >= 12 * kMB && shelf.KeptBytes() < 13 * kMB);

        shelf.Keep(UsedBuffer(12 * kMB));  // four buffers, then 4 + 5 + 12 is over 20
        QCOMPARE(shelf.KeptCount(), std::size_t{2});
        QVERIFY(shelf.KeptBytes() >= 17 * kMB && shelf.KeptBytes() < 18 * kMB);

        shelf.FreeAll();
        QCOMPARE(shelf.KeptCount(), std::size_t{0});
        QCOMPARE(shelf.KeptBytes(), std::size_t{0});
    }
};

QTEST_GUILESS_MAIN(BigBuffersTest)
#include "test_big_buffers.moc"
