/*
 * Selects parts of an HTML page by the configured selectors and replaces the page with them. Build
 * translates every selector to XPath, checks each one on a small empty page for faults that only
 * show when evaluated, and compiles them all as one union. It also builds a streamed selection of
 * the same selectors. Apply lets the streamed selection settle the page when it can. Otherwise it
 * parses the page into a tree, evaluates the union, and writes the first <title> followed by each
 * selected node that lies inside no other selected node; failures on this path return before the
 * body is touched.
 */
#include "pagefilter/HtmlSelection.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <unordered_set>
#include <utility>

#include "pagefilter/CssSelector.h"
#include "pagefilter/HtmlParsing.h"
#include "pagefilter/StreamedSelection.h"

namespace hx {
namespace {

// Deleters so that each libxml2 object is freed with its own function when its owning unique_ptr
// goes.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct CompFree {
    void operator()(xmlXPathCompExpr* comp) const { xmlXPathFreeCompExpr(comp); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Context = std::unique_ptr<xmlXPathContext, ContextFree>;
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;
using Comp = std::unique_ptr<xmlXPathCompExpr, CompFree>;

// htmlReadMemory takes an int size, so a body longer than INT_MAX bytes is parsed only up to
// INT_MAX. A null result means no document could be built.
Doc ParseHtml(const std::string& body) {
    InitHtmlParser();
    const int size =
        body.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(body.size());
    return Doc(htmlReadMemory(body.data(), size, nullptr, "UTF-8", kHtmlParseOptions));
}

// libxml2's words for the last XPath error, kept instead of printed.
void KeepXPathError(void* userData, xmlError* error) {
    // Only the first message is kept: any later error returns at once, so the words name what
    // failed first. Trailing newlines and spaces are cut so the words can sit inside another
    // message.
    auto* words = static_cast<std::string*>(userData);
    if (error == nullptr || error->message == nullptr || !words->empty()) return;
    *words = error->message;
    while (!words->empty() && (words->back() == '\n' || words->back() == ' ')) words->pop_back();
}

// The context writes its errors into `errorWords` through a pointer, so that string must outlive
// the context; a null context is handed back as it is.
Context NewContext(xmlDoc* doc, std::string& errorWords) {
    Context context(xmlXPathNewContext(doc));
    if (context) {
        context->error = KeepXPathError;
        context->userData = &errorWords;
    }
    return context;
}

FilterFailure Invalid(SettingFault fault) { return FilterFailure::Invalid(std::move(fault)); }

// The expression evaluated: a set of nodes, or what kept it from being one.
struct Evaluated {
    Object object;
    std::optional<SettingProblem> problem;
    std::string words;  // libxml2's, if it gave any
};
// A value that is not a node set, like count(//a), gives XPathNotElements. No result with libxml2
// words gives XPathMalformed, and no result without words gives XPathNotEvaluable. A node set,
// even an empty one, has no problem.
Evaluated Evaluate(xmlXPathCompExpr* comp, xmlDoc* doc) {
    Evaluated result;
    Context context = NewContext(doc, result.words);
    if (!context) return {nullptr, SettingProblem::XPathNotEvaluable, "out of memory"};
    result.object.reset(xmlXPathCompiledEval(comp, context.get()));
    if (result.object && result.object->type != XPATH_NODESET) {
        result.object.reset();
        result.problem = SettingProblem::XPathNotElements;
    } else if (!result.object) {
        result.problem = result.words.empty() ? SettingProblem::XPathNotEvaluable
                                              : SettingProblem::XPathMalformed;
    }
    return result;
}

// Writes into a std::string: the markup of a node as the HTML serializer
// gives it, in UTF-8.
int AppendToString(void* target, const char* bytes, int length) {
    // Returning the full length tells the output buffer that every byte was taken.
    static_cast<std::string*>(target)->append(bytes, static_cast<std::size_t>(length));
    return length;
}

// Only <, > and & are escaped; the text goes between tags, where quotes need no escaping.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
}

// An element as its markup; any other node (text, an attribute) as its
// escaped text in an element of its own, so it stays a segment of its own.
void AppendNode(std::string& out, xmlDoc* doc, xmlNode* node) {
    // An element is serialized with its whole subtree and no formatting (format 0); if no buffer
    // can be made, nothing is appended.
    if (node->type == XML_ELEMENT_NODE) {
        xmlOutputBuffer* buffer = xmlOutputBufferCreateIO(AppendToString, nullptr, &out, nullptr);
        if (buffer == nullptr) return;
        htmlNodeDumpFormatOutput(buffer, doc, node, "UTF-8", 0);
        xmlOutputBufferClose(buffer);
        return;
    }
    // An attribute node selected by, say, //a/@href comes out as <span>value</span>; a node with
    // no content gives an empty span.
    xmlChar* content = xmlNodeGetContent(node);
    out += "<span>";
    if (content != nullptr) AppendEscaped(out, reinterpret_cast<const char*>(content));
    out += "</span>";
    xmlFree(content);
}

// libxml2 finds a function it does not know only when a predicate calls it,
// which an empty page never does: the names before "(" are checked against
// XPath 1.0's functions, node tests and operators instead.
std::string UnknownFunction(std::string_view xpath) {
    // The functions and operator words of XPath 1.0, plus node type tests such as text() and
    // node(), which are also written before "(".
    static const std::unordered_set<std::string_view> kKnown = {"last",
                                                                "position",
                                                                "count",
                                                                "id",
                                                                "local-name",
                                                                "namespace-uri",
                                                                "name",
                                                                "string",
                                                                "concat",
                                                                "starts-with",
                                                                "contains",
                                                                "substring-before",
                                                                "substring-after",
                                                                "substring",
                                                                "string-length",
                                                                "normalize-space",
                                                                "translate",
                                                                "boolean",
                                                                "not",
                                                                "true",
                                                                "false",
                                                                "lang",
                                                                "number",
                                                                "sum",
                                                                "floor",
                                                                "ceiling",
                                                                "round",
                                                                "text",
                                                                "node",
                                                                "comment",
                                                                "processing-instruction",
                                                                "and",
                                                                "or",
                                                                "div",
                                                                "mod"};
    // Unlike CSS names, '.' counts here, so a dotted name before "(" is checked whole.
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t at = 0; at < xpath.size();) {
        const char c = xpath[at];
        // Quoted literals are skipped whole, so contains(@x,'f(') does not report f. An unclosed
        // quote ends the scan with nothing found.
        if (c == '\'' || c == '"') {
            const std::size_t close = xpath.find(c, at + 1);
            if (close == std::string_view::npos) return {};
            at = close + 1;
            continue;
        }
        if (!isNameChar(c)) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < xpath.size() && isNameChar(xpath[at])) ++at;
        std::size_t next = at;
        while (next < xpath.size() && (xpath[next] == ' ' || xpath[next] == '\t')) ++next;
        const std::string_view name = xpath.substr(start, at - start);
        // A name counts as a call only when "(" follows, after any spaces or tabs: "//a[foo (@x)]"
        // returns "foo", while the step name a is passed over.
        if (next < xpath.size() && xpath[next] == '(' && kKnown.count(name) == 0)
            return std::string(name);
    }
    return {};
}

// The first <title> in page order. It sits near the top, so the walk ends
// early ("(//title)[1]" in XPath went through the whole page); a walk by
// the links, since a page may nest deeper than the stack allows.
xmlNode* FirstTitle(xmlNode* root) {
    // Names are compared without regard to case, so TITLE is found too.
    const auto isTitle = [](const xmlNode* node) {
        return node->type == XML_ELEMENT_NODE &&
               xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("title")) == 0;
    };
    // Pre-order walk: go to an element's first child, else to the next sibling, climbing to
    // parents while a node has none. Only elements are entered. Climbing back to the root, or past
    // the top, ends the walk with no title.
    for (xmlNode* node = root; node != nullptr;) {
        if (isTitle(node)) return node;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node != root && node->next == nullptr) node = node->parent;
        if (node == nullptr || node == root) return nullptr;
        node = node->next;
    }
    return nullptr;
}

// Climbs through every ancestor up to the document node, so each call costs the node's depth.
bool HasSelectedAncestor(const xmlNode* node, const std::unordered_set<const xmlNode*>& selected) {
    for (const xmlNode* up = node->parent; up != nullptr; up = up->parent)
        if (selected.count(up) != 0) return true;
    return false;
}

// Functions libxml2 does not know and results that are no set of nodes only
// show when evaluated: an empty page tells them before any read.
std::optional<SettingFault> CheckOnEmptyPage(const std::string& selector, const std::string& xpath,
                                             xmlDoc* empty) {
    // Compiling through the context sends libxml2's message for a malformed expression into
    // `words`.
    std::string words;
    const Context context = NewContext(empty, words);
    const Comp comp(
        xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(xpath.c_str())));
    if (!comp) return SettingFault(SettingProblem::XPathMalformed, selector, words);
    // The empty page still holds html, head, an empty title and body, so the expression runs over
    // a real tree and a result that is no node set shows here.
    Evaluated tried = Evaluate(comp.get(), empty);
    if (tried.problem) return SettingFault(*tried.problem, selector, std::move(tried.words));
    // Runs only after the expression compiled and evaluated, so an unknown name is reported only
    // when nothing else failed.
    std::string unknown = UnknownFunction(xpath);
    if (!unknown.empty())
        return SettingFault(SettingProblem::XPathUnknownFunction, selector, std::move(unknown));
    return std::nullopt;
}

}  // namespace

// `streamed` may be null; Apply then always goes through the tree.
struct HtmlSelection::Compiled {
    Comp all;  // every selector together, as one union
    // CSS alone is matched while the page is parsed, with no tree.
    std::unique_ptr<StreamedSelection> streamed;
};

HtmlSelection::HtmlSelection(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
HtmlSelection::~HtmlSelection() = default;

// Selectors are checked in order, and the first fault ends the build, naming that selector. "a"
// and "//p" give the union "(//a) | (//p)"; the parentheses keep each expression whole within it.
// An empty list gives NoSelector.
HtmlSelection::Built HtmlSelection::Build(const std::vector<std::string>& selectors) {
    InitHtmlParser();
    // One empty page serves the check of every selector and is freed when Build returns.
    const Doc empty = ParseHtml("<html><head><title></title></head><body></body></html>");
    std::string all;
    for (const std::string& selector : selectors) {
        XPathTranslation translated = SelectorToXPath(selector);
        if (translated.fault) return {nullptr, Invalid(std::move(*translated.fault))};
        if (auto fault = CheckOnEmptyPage(selector, translated.xpath, empty.get()))
            return {nullptr, Invalid(std::move(*fault))};
        all += (all.empty() ? "(" : " | (") + translated.xpath + ")";
    }
    if (all.empty()) return {nullptr, Invalid(SettingFault(SettingProblem::NoSelector))};
    auto compiled = std::make_unique<Compiled>();
    // The union is compiled once, without a context, and reused by every Apply.
    compiled->all.reset(xmlXPathCompile(reinterpret_cast<const xmlChar*>(all.c_str())));
    if (!compiled->all)
        return {nullptr, Invalid(SettingFault(SettingProblem::SelectionNotCompiled))};
    compiled->streamed = StreamedSelection::Build(selectors);
    return {std::unique_ptr<HtmlSelection>(new HtmlSelection(std::move(compiled))), std::nullopt};
}

std::optional<FilterFailure> HtmlSelection::Apply(std::string& body) const {
    // Whatever the stream cannot settle, nothing selected included, the
    // tree below decides.
    if (compiled_->streamed &&
        compiled_->streamed->Apply(body) == StreamedSelection::Outcome::Selected)
        return std::nullopt;
    const Doc doc = ParseHtml(body);
    // A page libxml2 cannot build a document from counts as selecting nothing.
    if (!doc) return FilterFailure::NothingFound();
    Evaluated selected = Evaluate(compiled_->all.get(), doc.get());
    // An evaluation fault names no selector, since the union holds them all.
    if (!selected.object)
        return Invalid(SettingFault(*selected.problem, {}, std::move(selected.words)));
    const xmlNodeSet* nodes = selected.object->nodesetval;
    // An empty selection leaves the body untouched and reports that nothing was found.
    if (nodes == nullptr || nodes->nodeNr == 0) return FilterFailure::NothingFound();

    // The set of selected nodes makes ancestor checks quick. A node inside another selected node
    // is left out, as it is already written within its ancestor's markup.
    std::unordered_set<const xmlNode*> chosen(nodes->nodeTab, nodes->nodeTab + nodes->nodeNr);
    std::string out;
    out.reserve(body.size() / 2);
    xmlNode* title = FirstTitle(xmlDocGetRootElement(doc.get()));
    // The title goes first unless it is selected itself, and so written by the loop in its own
    // place, or lies inside a selected node that already carries it.
    if (title != nullptr && chosen.count(title) == 0 && !HasSelectedAncestor(title, chosen))
        AppendNode(out, doc.get(), title);
    // Nodes are written in the order the node set lists them.
    for (int k = 0; k < nodes->nodeNr; ++k) {
        xmlNode* node = nodes->nodeTab[k];
        // A namespace "node" is another structure, with no parent to follow.
        if (node->type == XML_NAMESPACE_DECL || HasSelectedAncestor(node, chosen)) continue;
        AppendNode(out, doc.get(), node);
    }
    // The body is replaced only here, once something was selected and written.
    body = std::move(out);
    return std::nullopt;
}

}  // namespace hx
