/*
 * Checks that StreamedSelection selects what HtmlSelection selects from the same CSS written as
 * one XPath expression. When the stream reports NeedsTree or NothingSelected, it must leave the
 * page untouched. Each data row pairs a sample page with newline-separated selectors and the
 * outcome the stream must report. The test function applies the stream to a copy of the page. It
 * then runs HtmlSelection twice through Select, once with the XPath union and once with the CSS,
 * and requires equal normalised text, or failures of the same kind and fault. A second test lists
 * selector lists that StreamedSelection::Build refuses while HtmlSelection::Build still accepts
 * them.
 */
#include <QTest>
#include <string>
#include <vector>

#include "core/Normalize.h"
#include "pagefilter/CssSelector.h"
#include "pagefilter/HtmlSelection.h"
#include "pagefilter/StreamedSelection.h"
#include "testing/PageGenerator.h"

using hx::FilterFailure;
using hx::HtmlSelection;
using hx::StreamedSelection;
using Outcome = StreamedSelection::Outcome;

// Needed so QTest::addColumn and QFETCH can carry std::string and Outcome as data columns.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Outcome)

namespace {

// Only newlines separate selectors, and empty lines are skipped: "section p\n.a .a" gives two
// selectors, while "p, section" stays one selector with a comma inside it.
std::vector<std::string> Split(const QString& list) {
    std::vector<std::string> items;
    for (const QString& item : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        items.push_back(item.toStdString());
    return items;
}

// The same selectors as one XPath expression: the tree's way alone.
std::vector<std::string> AsXPath(const std::vector<std::string>& selectors) {
    // Each selector's XPath is joined with " | ", with no separator before the first, and the
    // result is returned as a one-element list. So "section p\n.a .a" becomes a single union of
    // two terms.
    std::string all;
    for (const std::string& selector : selectors)
        all += (all.empty() ? "" : " | ") + hx::SelectorToXPath(selector).xpath;
    return {all};
}

// What normalisation sees after `selection`, or the failure.
struct Result {
    // Empty whenever failure is set, except for the "body changed" marker below.
    std::string normalized;
    std::optional<FilterFailure> failure;
};
// A build failure is returned before anything is applied, so the page is not looked at.
Result Select(const std::vector<std::string>& selectors, std::string page) {
    HtmlSelection::Built built = HtmlSelection::Build(selectors);
    if (!built.selection) return {{}, built.failure};
    // The copy lets a failed Apply that still altered the page show up as different normalised
    // text in the comparison.
    const std::string before = page;
    std::optional<FilterFailure> failure = built.selection->Apply(page);
    if (failure) {
        // A failed selection leaves the body as it was.
        if (page != before) return {"body changed", failure};
        return {{}, failure};
    }
    // Only a successful selection is normalised, so both runs are compared through
    // NormalizePageText.
    return {hx::NormalizePageText(page), std::nullopt};
}

// The divs are opened but never closed, so the parser must end them at </body>. The rows use 200
// levels, which the stream settles, and 300, which it hands to the tree.
std::string Nested(int depth, const std::string& inside) {
    std::string page = "<html><body>";
    for (int k = 0; k < depth; ++k) page += "<div>";
    return page + inside + "</body></html>";
}

// The b and i elements overlap, and the paragraphs are left unclosed.
const std::string kMisnested = "<p><b>one<i>two</b>three</i>four<p>five";
// No html, head or body tags, and li, p, dt, dd, td and tr are never closed, so every match
// depends on elements the parser implies.
const std::string kImplied =
    "<title>T</title><ul class=list><li>one<li>two<ul><li>inner</ul><li>three</ul>"
    "<p>para one<p>para two<dl><dt>term<dd>desc</dl><table><tr><td>1<td>2<tr><td>3</table>";
// Entities and character references in attribute values, a tab inside a class list, boolean
// attributes, and upper-case tag and attribute names, as the rows using this page name them.
const std::string kAttributes =
    "<html><head><title>A&amp;B</title></head><body>"
    "<div title=\"a&amp;b\" data-k=\"&lt;x&gt;\" class=\"c&#32;d\tE\"><p>in</p></div>"
    "<form><input type=checkbox checked><select><option selected>on<option>off</select></form>"
    "<DIV ID=\"Main\" CLASS=\"X\"><SPAN Lang=ja>大文字</SPAN></DIV>"
    "<p class=\"f&#12;g\">formfeed</p></body></html>";
// Class a sits at three nesting levels, so ".a" must take the outer div once rather than repeat
// its nested matches.
const std::string kNested =
    "<html><head><title>N</title></head><body><div class=a id=outer>x<div class=a>y"
    "<p class=a>z</p></div></div><div class=a>w</div><section><p>s</p></section></body></html>";
// Raw text in style and script that contains "<" and ">", plus a comment, a processing instruction
// and entity references inside the selected div.
const std::string kRawText =
    "<html><head><title>R</title><style>p > a { }</style></head><body><div id=c>"
    "<script>if (a < b && c > d) { x = '<p>'; }</script>x &amp; y &lt;z&gt; 1&nbsp;2 &copy;"
    "<!-- kept > or not --><?pi data?>tail</div><p>after</p></body></html>";
// Markup characters in long texts, at every place in a run of eight bytes.
const std::string kEscapes =
    "<html><body><div id=c>0123456&lt;89abcdef&amp;&amp;ghijklmnopq&gt;rstuvwxyz&lt;"
    "<p>日本語の文&amp;章、&lt;p&gt;と書く。</p>abcdefgh</div><p>after &lt; out</p></body></html>";
// Ids and classes in Japanese, plus a charset declared in a meta tag.
const std::string kJapanese =
    "<html><head><meta charset=\"Shift_JIS\"><title>見出し　一</title></head><body>"
    "<div id=本文><p class=段落>日本語の、段落。</p><p>二つ目</p></div></body></html>";
// The titles come after body content, and there are two of them.
const std::string kTitleLate =
    "<html><body><div id=c><p>first</p></div><title>Late</title><title>Second</title>"
    "<p>x</p></body></html>";
// A second <html> or <body> tag is dropped; its attributes are not the
// root's.
const std::string kRepeatedRoot =
    "<html><head><title>D</title></head><body class=one><p>a</p><html lang=ja>"
    "<body class=two><p>b</p></body></html>";
// Long enough that the parser reads it in many pieces, with characters
// cut at their ends.
const std::string& LargePage() {
    // Built once on first use and shared by both large-page rows.
    static const std::string page = hx::testing::PageGenerator(1u << 20, 7).Page();
    return page;
}
// No html or body tag, and text comes before the first element.
const std::string kBareText = "loose text <div id=x>inside</div> more <b>bold</b>";

}  // namespace

// Runs without a QApplication (QTEST_APPLESS_MAIN), since nothing here needs a GUI.
class TestStreamedSelection : public QObject {
    Q_OBJECT

  private slots:
    // The streamed selection selects what the tree and XPath select, and a
    // page it cannot settle falls back to them: the same normalised text,
    // or the same failure, either way.
    void streamedMatchesTheTree_data() {
        QTest::addColumn<std::string>("page");
        QTest::addColumn<QString>("selectors");
        QTest::addColumn<Outcome>("streamed");
        // Short names keep each row on one line.
        const Outcome kSelected = Outcome::Selected;
        const Outcome kNothing = Outcome::NothingSelected;
        const Outcome kTree = Outcome::NeedsTree;
        QTest::newRow("nested matches once") << kNested << ".a" << kSelected;
        QTest::newRow("nested child chain") << kNested << "div.a > div.a > p.a" << kSelected;
        QTest::newRow("nested descendant") << kNested << "#outer .a" << kSelected;
        QTest::newRow("nested comma list") << kNested << "p, section, #outer" << kSelected;
        QTest::newRow("nested two lines") << kNested << "section p\n.a .a" << kSelected;
        QTest::newRow("everything") << kNested << "*" << kSelected;
        QTest::newRow("root child") << kNested << "html > body > div" << kSelected;
        // The html element has no parent element, so the stream reports NothingSelected; the test
        // function then requires the tree's failure to be of that kind.
        QTest::newRow("nothing above the root") << kNested << "* > html" << kNothing;
        QTest::newRow("nothing at all") << kNested << "#gone, .absent p" << kNothing;
        QTest::newRow("unclosed items") << kImplied << "li" << kSelected;
        QTest::newRow("unclosed item children") << kImplied << "ul.list > li" << kSelected;
        QTest::newRow("inner list") << kImplied << "li li" << kSelected;
        QTest::newRow("unclosed paragraphs") << kImplied << "p" << kSelected;
        QTest::newRow("definition list") << kImplied << "dl > dd, dt" << kSelected;
        QTest::newRow("table cells") << kImplied << "tr > td" << kSelected;
        QTest::newRow("implied body") << kImplied << "body > p" << kSelected;
        QTest::newRow("implied title") << kImplied << "title" << kSelected;
        QTest::newRow("misnested italic") << kMisnested << "i" << kSelected;
        QTest::newRow("misnested inside bold") << kMisnested << "b > i" << kSelected;
        QTest::newRow("misnested paragraphs") << kMisnested << "p" << kSelected;
        QTest::newRow("entity in attribute") << kAttributes << "[title=\"a&b\"]" << kSelected;
        QTest::newRow("markup entity in attribute")
            << kAttributes << "div[data-k='<x>'] p" << kSelected;
        QTest::newRow("class after a reference") << kAttributes << ".d" << kSelected;
        QTest::newRow("class after a tab") << kAttributes << "div.E" << kSelected;
        // A form feed does not separate classes here, so the class "g" exists on no element.
        QTest::newRow("form feed is no class break") << kAttributes << ".g" << kNothing;
        QTest::newRow("boolean attributes")
            << kAttributes << "[checked=checked], option[selected=selected]" << kSelected;
        QTest::newRow("capitals in the page")
            << kAttributes << "div#Main > span[lang=ja]" << kSelected;
        QTest::newRow("class is case sensitive") << kAttributes << ".x" << kNothing;
        QTest::newRow("title selected") << kAttributes << "title, p" << kSelected;
        QTest::newRow("title inside a selection") << kAttributes << "head" << kSelected;
        QTest::newRow("scripts, comments, references") << kRawText << "#c" << kSelected;
        QTest::newRow("style sheet") << kRawText << "style" << kSelected;
        QTest::newRow("escaped text") << kEscapes << "#c" << kSelected;
        QTest::newRow("japanese") << kJapanese << "#本文 > p.段落" << kSelected;
        QTest::newRow("later titles") << kTitleLate << "#c, p" << kSelected;
        QTest::newRow("a late title selected") << kTitleLate << "title" << kSelected;
        QTest::newRow("text before any markup") << kBareText << "p, #x" << kSelected;
        // The second html tag is dropped, so lang=ja is on no element. Every p sits inside body,
        // so "html > p" finds nothing either.
        QTest::newRow("second html tag")
            << kRepeatedRoot << "html[lang=ja] p, html > p" << kNothing;
        // The second body's class is not applied, so only "body.one > p" matches, and it takes
        // both paragraphs.
        QTest::newRow("second body tag")
            << kRepeatedRoot << "body.two p, body.one > p" << kSelected;
        QTest::newRow("large page") << LargePage() << "#content .news-item, h3" << kSelected;
        QTest::newRow("large page, classes") << LargePage() << ".body > p.lead, time" << kSelected;
        QTest::newRow("shallow enough") << Nested(200, "<p>deep</p>") << "div > p" << kSelected;
        QTest::newRow("deeper than the tree goes")
            << Nested(300, "<p>deep</p>") << "div > p" << kTree;
        // Even a selector that would match nothing goes to the tree once the nesting is this deep.
        QTest::newRow("deep, nothing there") << Nested(300, "<p>deep</p>") << "p.x" << kTree;
        // Elements after </html> make the stream hand the page to the tree.
        QTest::newRow("elements after the end")
            << std::string("<html><body><p>a</p></body></html><p>b</p><div>c</div>") << "p, html"
            << kTree;
    }
    void streamedMatchesTheTree() {
        QFETCH(std::string, page);
        QFETCH(QString, selectors);
        QFETCH(Outcome, streamed);
        const std::vector<std::string> css = Split(selectors);
        const std::unique_ptr<StreamedSelection> stream = StreamedSelection::Build(css);
        // Every row here must be accepted by Build; a null result is kept for the second test.
        QVERIFY(stream);
        std::string body = page;
        QCOMPARE(stream->Apply(body), streamed);
        // Any outcome other than Selected must leave the page byte for byte.
        if (streamed != Outcome::Selected) QCOMPARE(body, page);

        const Result tree = Select(AsXPath(css), page);
        // Whatever HtmlSelection does internally with CSS, only agreement with the XPath run is
        // checked.
        const Result used = Select(css, page);
        QCOMPARE(used.normalized, tree.normalized);
        QCOMPARE(used.failure.has_value(), tree.failure.has_value());
        if (tree.failure) {
            QCOMPARE(used.failure->kind, tree.failure->kind);
            // The fault is compared with ==, inside QVERIFY.
            QVERIFY(used.failure->fault == tree.failure->fault);
        }
        // The stream's own output must normalise to exactly the tree's text.
        if (streamed == Outcome::Selected) QCOMPARE(hx::NormalizePageText(body), tree.normalized);
        if (streamed == Outcome::NothingSelected) {
            // When the stream reports NothingSelected, the tree must have failed too, and for that
            // same reason.
            QVERIFY(tree.failure);
            QCOMPARE(tree.failure->kind, FilterFailure::Kind::NothingSelected);
        }
    }

    // Only CSS the matcher reads whole goes without the tree.
    void treeKeptForWhatTheStreamCannotMatch_data() {
        QTest::addColumn<QString>("selectors");
        QTest::newRow("xpath") << "//div[@id='x']";
        // One CSS line and one XPath line; a single XPath line in the list keeps the tree.
        QTest::newRow("css with xpath") << "#x\n(//p)[1]";
        // Sixty-five descendant steps on one line, more than the stream accepts.
        QTest::newRow("too many steps") << QString("div ").repeated(65).trimmed();
    }
    void treeKeptForWhatTheStreamCannotMatch() {
        QFETCH(QString, selectors);
        // HtmlSelection accepts each list, so a null stream below means the stream refused it, not
        // that the selectors are invalid.
        QVERIFY(HtmlSelection::Build(Split(selectors)).selection);
        QVERIFY(!StreamedSelection::Build(Split(selectors)));
    }
};

// Creates no application object.
QTEST_APPLESS_MAIN(TestStreamedSelection)
#include "test_streamed_selection.moc"
