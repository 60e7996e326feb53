#include "pagefilter/StreamedSelection.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parserInternals.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "pagefilter/HtmlParsing.h"

namespace hx {
namespace {

std::string_view View(const xmlChar* text) {
    return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

struct OpenElement {
    CssMatcher::Reach reach;
    bool rawText;  // a script or style element, whose text is written as it stands
};

// What the parser's events have given so far. Markup is written as bare
// tags: what follows the selection sees a tag only as a break between
// texts, so attributes would only cost time.
struct Stream {
    Stream(const CssMatcher& m, xmlParserCtxt* p) : matcher(m), parser(p) {}

    const CssMatcher& matcher;
    xmlParserCtxt* const parser;
    std::vector<OpenElement> open;
    std::vector<CssMatcher::Attribute> attributes;  // of the element being opened
    std::size_t selectedFrom = SIZE_MAX;            // depth of the outer selected element
    std::size_t titleFrom = SIZE_MAX;               // depth of the first title, while kept
    bool titleSeen = false;
    bool rootSeen = false;
    bool anySelected = false;
    bool needsTree = false;
    std::string out;
    std::string title;

    template <typename Write>
    void Emit(Write write) {
        if (selectedFrom != SIZE_MAX) write(out);
        if (titleFrom != SIZE_MAX) write(title);
    }
    bool Writing() const { return selectedFrom != SIZE_MAX || titleFrom != SIZE_MAX; }
    // Text outside the selection and the title is never written: the
    // parser is told so, and skips the calls.
    void ListenForText();
    void GiveUp() {
        needsTree = true;
        xmlStopParser(parser);
    }
};

Stream& Of(void* user) { return *static_cast<Stream*>(user); }

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;

// Nonzero when one of the eight bytes of `word` is `c`.
constexpr std::uint64_t HasByte(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (kEachByte * static_cast<unsigned char>(c));
    return (x - kEachByte) & ~x & (kEachByte << 7);
}

// Where the first "<", ">" or "&" is from `at` on, or the end. Text rarely
// holds one, so eight bytes are looked at together.
std::size_t FindToEscape(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if ((HasByte(word, '<') | HasByte(word, '>') | HasByte(word, '&')) != 0) break;
    }
    for (; at < text.size(); ++at)
        if (text[at] == '<' || text[at] == '>' || text[at] == '&') return at;
    return text.size();
}

void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t at = FindToEscape(text, 0); at < text.size();
         at = FindToEscape(text, at + 1)) {
        out.append(text.substr(from, at - from));
        const char c = text[at];
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&amp;";
        from = at + 1;
    }
    out.append(text.substr(from));
}

void CollectAttributes(Stream& stream, const xmlChar** atts) {
    stream.attributes.clear();
    for (std::size_t k = 0; atts != nullptr && atts[k] != nullptr; k += 2) {
        const xmlChar* value = atts[k + 1];
        // A bare boolean attribute holds its own name in the tree; any other
        // bare one holds nothing.
        if (value == nullptr && htmlIsBooleanAttr(atts[k])) value = atts[k];
        stream.attributes.push_back({View(atts[k]), View(value)});
    }
}

// Text of a script or style element is written as it stands, as the tree's
// writer does; any other text escaped.
void OnText(void* user, const xmlChar* bytes, int length) {
    Stream& stream = Of(user);
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(length));
    if (!stream.open.empty() && stream.open.back().rawText)
        stream.Emit([text](std::string& out) { out.append(text); });
    else
        stream.Emit([text](std::string& out) { AppendEscaped(out, text); });
}

void OnRawText(void* user, const xmlChar* bytes, int length) {
    Stream& stream = Of(user);
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(length));
    stream.Emit([text](std::string& out) { out.append(text); });
}

// A comment keeps its text: a ">" in it breaks the segments in the tree's
// markup too.
void OnComment(void* user, const xmlChar* text) {
    Stream& stream = Of(user);
    const std::string_view words = View(text);
    stream.Emit([words](std::string& out) { out.append("<!--").append(words).append("-->"); });
}

void OnInstruction(void* user, const xmlChar* target, const xmlChar* data) {
    Stream& stream = Of(user);
    const std::string_view name = View(target);
    const std::string_view words = View(data);
    stream.Emit([name, words](std::string& out) {
        out.append("<?").append(name);
        if (!words.empty()) out.append(" ").append(words);
        out.append(">");
    });
}

// The parser checks each of these before it calls it, and builds the same
// structure either way.
void Stream::ListenForText() {
    const bool writing = Writing();
    parser->sax->characters = writing ? OnText : nullptr;
    parser->sax->cdataBlock = writing ? OnRawText : nullptr;
    parser->sax->comment = writing ? OnComment : nullptr;
    parser->sax->processingInstruction = writing ? OnInstruction : nullptr;
}

void OnStart(void* user, const xmlChar* name, const xmlChar** atts) {
    Stream& stream = Of(user);
    // The tree hangs an element that comes after the root has ended under
    // the document's first node, and stops at its depth limit.
    if ((stream.open.empty() && stream.rootSeen) || stream.open.size() >= xmlParserMaxDepth) {
        stream.GiveUp();
        return;
    }
    stream.rootSeen = true;
    if (stream.matcher.TestsAttributes()) CollectAttributes(stream, atts);
    const CssMatcher::Reach parent =
        stream.open.empty() ? CssMatcher::Reach{} : stream.open.back().reach;
    const std::string_view tag = View(name);
    stream.open.push_back(
        {stream.matcher.Open(parent, tag, stream.attributes), tag == "script" || tag == "style"});
    const std::size_t depth = stream.open.size() - 1;
    const bool wasWriting = stream.Writing();
    if (stream.selectedFrom == SIZE_MAX && stream.matcher.Selects(stream.open.back().reach)) {
        stream.selectedFrom = depth;
        stream.anySelected = true;
    }
    if (!stream.titleSeen && tag == "title") {
        stream.titleSeen = true;
        if (stream.selectedFrom == SIZE_MAX) stream.titleFrom = depth;
    }
    if (stream.Writing() != wasWriting) stream.ListenForText();
    stream.Emit([tag](std::string& out) { out.append("<").append(tag).append(">"); });
}

void OnEnd(void* user, const xmlChar* name) {
    Stream& stream = Of(user);
    if (stream.open.empty()) return;
    const std::string_view tag = View(name);
    stream.Emit([tag](std::string& out) { out.append("</").append(tag).append(">"); });
    const std::size_t depth = stream.open.size() - 1;
    const bool wasWriting = stream.Writing();
    if (stream.selectedFrom == depth) stream.selectedFrom = SIZE_MAX;
    if (stream.titleFrom == depth) {
        stream.titleFrom = SIZE_MAX;
        // Usually the title ends before anything is selected: it leads the
        // output at once, and no selection is moved to make room for it.
        if (stream.out.empty()) {
            stream.out.append(stream.title);
            stream.title.clear();
        }
    }
    if (stream.Writing() != wasWriting) stream.ListenForText();
    stream.open.pop_back();
}

xmlSAXHandler Handlers() {
    xmlSAXHandler handlers;
    std::memset(&handlers, 0, sizeof handlers);
    handlers.startElement = OnStart;
    handlers.endElement = OnEnd;
    return handlers;
}

struct ParserFree {
    void operator()(htmlParserCtxt* parser) const { htmlFreeParserCtxt(parser); }
};

}  // namespace

std::unique_ptr<StreamedSelection> StreamedSelection::Build(
    const std::vector<std::string>& selectors) {
    std::optional<CssMatcher> matcher = CssMatcher::Compile(selectors);
    if (!matcher) return nullptr;
    return std::unique_ptr<StreamedSelection>(new StreamedSelection(std::move(*matcher)));
}

StreamedSelection::Outcome StreamedSelection::Apply(std::string& body) const {
    InitHtmlParser();
    if (body.empty() || body.size() > static_cast<std::size_t>(INT_MAX)) return Outcome::NeedsTree;
    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(
        htmlCreateMemoryParserCtxt(body.data(), static_cast<int>(body.size())));
    if (!parser) return Outcome::NeedsTree;
    // UTF-8 as it stands: no guess from the bytes or a <meta>, and no
    // conversion of the whole body into a second buffer.
    xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(parser.get(), kHtmlParseOptions);
    // The options set handlers of their own; ours replace them all.
    *parser->sax = Handlers();
    Stream stream(matcher_, parser.get());
    stream.out.reserve(body.size());  // most pages keep much of their markup
    parser->userData = &stream;
    htmlParseDocument(parser.get());
    if (stream.needsTree) return Outcome::NeedsTree;
    if (!stream.anySelected) return Outcome::NothingSelected;
    if (!stream.title.empty()) stream.out.insert(0, stream.title);
    body = std::move(stream.out);
    return Outcome::Selected;
}

}  // namespace hx
