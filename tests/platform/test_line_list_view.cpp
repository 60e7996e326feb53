#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/LineListView.h"

using namespace hx;

namespace {

// `text` with each CR LF and lone CR as "\n": what a copy must give.
QString WithLf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Lines "L0", "L1", ... ended in turn by CR LF, LF and a lone CR; the last
// one without a line end.
QString MixedLines(int count) {
    const QString ends[3] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("L%1").arg(i);
        if (i + 1 < count) text += ends[i % 3];
    }
    return text;
}

// Lines `first` to `last` of MixedLines, as a copy gives them.
QString CopiedLines(int first, int last, int count) {
    QString out;
    for (int i = first; i <= last; ++i) {
        out += QStringLiteral("L%1").arg(i);
        if (i + 1 < count) out += QLatin1Char('\n');
    }
    return out;
}

// The clipboard after `keys` (pressed in turn) and Ctrl+C.
QString CopyAfter(LineListView& view, std::initializer_list<QKeyCombination> keys) {
    for (const QKeyCombination key : keys) {
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    }
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

// The middle of line `row` of the view, counted from the top of its viewport.
QPoint RowPoint(const LineListView& view, int row) {
    const int height = view.fontMetrics().lineSpacing();
    return QPoint(10, row * height + height / 2);
}

void Drag(LineListView& view, QPoint to) {
    QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

}  // namespace

// The text area of a long message box: lines as given, selected and copied
// whole.
class LineListViewTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { view_ = std::make_unique<LineListView>(); }
    void cleanup() { view_.reset(); }

    void lines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("one line") << "a;b;c" << QStringList{"a;b;c"};
        QTest::newRow("CR LF") << " a\r\n b" << QStringList{" a", " b"};
        QTest::newRow("LF and lone CR") << "a\nb\rc" << QStringList{"a", "b", "c"};
        QTest::newRow("CR before CR LF, LF before CR")
            << "a\r\r\nb\n\rc" << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("ends with CR LF") << " a\r\n b\r\n" << QStringList{" a", " b", ""};
        QTest::newRow("ends with a lone CR") << "a\r\n\r" << QStringList{"a", "", ""};
        QTest::newRow("line ends only") << "\n\n" << QStringList{"", "", ""};
        // Where the index looks at the clock, between the CR and the LF.
        const QString longLine(65535, QLatin1Char('x'));
        QTest::newRow("CR LF across a scan step")
            << longLine + "\r\ny" << QStringList{longLine, "y"};
        QTest::newRow("surrogate pairs") << QStringLiteral("\U0001F600\r\n\U0001F601")
                                         << QStringList{"\U0001F600", "\U0001F601"};
    }
    void lines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        view_->SetText(text);
        view_->FinishIndex();
        QStringList shown;
        for (qsizetype i = 0; i < view_->LineCount(); ++i) shown << view_->Line(i).toString();
        QCOMPARE(shown, lines);
        QCOMPARE(view_->ShownText(), WithLf(text));
        QCOMPARE(CopyAfter(*view_, {Qt::ControlModifier | Qt::Key_A}), WithLf(text));
    }

    // Nothing selected: Ctrl+C copies the whole text.
    void copyWithNothingSelected() {
        const QString text = MixedLines(50);
        view_->SetText(text);
        QVERIFY(!view_->HasSelection());
        QCOMPARE(CopyAfter(*view_, {}), WithLf(text));
    }

    void copyOfAMouseSelection() {
        constexpr int kLines = 100;
        view_->resize(300, 200);
        view_->show();
        view_->SetText(MixedLines(kLines));
        QWidget* area = view_->viewport();
        QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(*view_, 1));
        QCOMPARE(CopyAfter(*view_, {}), CopiedLines(1, 1, kLines));
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, RowPoint(*view_, 4));
        QCOMPARE(CopyAfter(*view_, {}), CopiedLines(1, 4, kLines));
        // A drag upwards, from the middle of line 5 to line 2.
        QTest::mousePress(area, Qt::LeftButton, {}, RowPoint(*view_, 5));
        Drag(*view_, RowPoint(*view_, 3));
        Drag(*view_, RowPoint(*view_, 2));
        QTest::mouseRelease(area, Qt::LeftButton, {}, RowPoint(*view_, 2));
        QCOMPARE(CopyAfter(*view_, {}), CopiedLines(2, 5, kLines));
        // Dragged past the bottom, the view scrolls along.
        QTest::mousePress(area, Qt::LeftButton, {}, RowPoint(*view_, 0));
        for (int i = 0; i < 3; ++i) Drag(*view_, QPoint(10, area->height() + 5));
        QVERIFY(view_->TopLine() > 0);
        QVERIFY(CopyAfter(*view_, {}).startsWith(CopiedLines(0, 3, kLines)));
    }

    void copyOfAKeyboardSelection() {
        constexpr int kLines = 100;
        view_->resize(300, 200);
        view_->show();
        view_->SetText(MixedLines(kLines));
        QCOMPARE(CopyAfter(*view_, {Qt::Key_Down, Qt::Key_Down}), CopiedLines(2, 2, kLines));
        QCOMPARE(CopyAfter(*view_, {Qt::ShiftModifier | Qt::Key_Down,
                                    Qt::ShiftModifier | Qt::Key_Down, Qt::Key_Up}),
                 CopiedLines(3, 3, kLines));
        QCOMPARE(
            CopyAfter(*view_, {Qt::ShiftModifier | Qt::Key_Up, Qt::ShiftModifier | Qt::Key_Up}),
            CopiedLines(1, 3, kLines));
        QCOMPARE(
            CopyAfter(*view_, {Qt::ControlModifier | Qt::Key_End, Qt::ShiftModifier | Qt::Key_Up}),
            CopiedLines(kLines - 2, kLines - 1, kLines));
        QVERIFY(view_->TopLine() > 0);
        // A page is the lines wholly in view.
        const int page = view_->viewport()->height() / view_->fontMetrics().lineSpacing();
        QCOMPARE(CopyAfter(*view_, {Qt::ControlModifier | Qt::Key_Home,
                                    Qt::ShiftModifier | Qt::Key_PageDown}),
                 CopiedLines(0, page, kLines));
        QCOMPARE(view_->TopLine(), 1);
        QCOMPARE(CopyAfter(*view_, {Qt::Key_PageUp}), CopiedLines(0, 0, kLines));
        QCOMPARE(CopyAfter(*view_, {Qt::ShiftModifier | Qt::Key_Up}), CopiedLines(0, 0, kLines));
        QCOMPARE(CopyAfter(*view_, {Qt::ControlModifier | Qt::Key_A}),
                 CopiedLines(0, kLines - 1, kLines));
    }

    // Millions of lines are cut into lines while the window goes on; Ctrl+A
    // before the end is known still takes all of them.
    void longTextIsIndexedInSlices() {
        const QString text = QStringLiteral(" ニュース\r\n").repeated(1'000'000) + "end";
        QSignalSpy finished(view_.get(), &LineListView::IndexFinished);
        view_->SetText(text);
        QCOMPARE(view_->Line(0).toString(), QStringLiteral(" ニュース"));
        QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!view_->Indexing(), 60000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(view_->LineCount(), 1'000'001);
        QCOMPARE(view_->Line(999'999).toString(), QStringLiteral(" ニュース"));
        QCOMPARE(view_->Line(1'000'000).toString(), QStringLiteral("end"));
        QCOMPARE(view_->SelectedText(), WithLf(text));
    }

    // A new text shows from its start, nothing selected.
    void newTextStartsAtTheTop() {
        view_->resize(300, 200);
        view_->show();
        view_->SetText(MixedLines(1000));
        QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(view_->TopLine() > 0);
        view_->SetText(QStringLiteral("a\nb"));
        QCOMPARE(view_->TopLine(), 0);
        QVERIFY(!view_->HasSelection());
        QCOMPARE(CopyAfter(*view_, {}), QStringLiteral("a\nb"));
    }

    // A very long line scrolls sideways only so far.
    void sidewaysScrollIsBounded() {
        view_->resize(300, 200);
        view_->show();
        view_->SetText(QStringLiteral("short\r\n") + QString(1'000'000, QLatin1Char('x')));
        view_->FinishIndex();
        QScrollBar* side = view_->horizontalScrollBar();
        QVERIFY(side->maximum() > 0);
        QVERIFY(side->maximum() <= LineListView::kMaxColumns);
        view_->SetText(QStringLiteral("short\r\nlines"));
        QCOMPARE(side->maximum(), 0);
    }

  private:
    std::unique_ptr<LineListView> view_;
};

QTEST_MAIN(LineListViewTest)
#include "test_line_list_view.moc"
