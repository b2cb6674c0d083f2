#include "core/XmlAnswer.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include <libxml/parser.h>

#include "platform/foundation/Log.h"

namespace ServiceParsers {

namespace {

constexpr auto npos = std::string_view::npos;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t past(std::string_view text, std::size_t from, std::string_view close) {
    std::size_t k = text.find(close, from);
    return k == npos ? npos : k + close.size();
}

// The pass over the bytes: XML's grammar for markup is strict enough that anything this
// does not read as markup is no XML either, so nothing can hide an element from it.
class FormScan {
public:
    explicit FormScan(std::string_view text) : text_(text) {}

    AnswerFault run() {
        const std::size_t n = text_.size();
        // A zero byte is no XML character, and with one the first bytes could read as UTF-16
        // or UCS-4; a text that does not start with markup (or blanks) could read as EBCDIC.
        if (text_.find('\0') != npos) return AnswerFault::NotWellFormed;
        std::size_t i = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        if (i >= n || (text_[i] != '<' && !isXmlSpace(text_[i]))) return AnswerFault::NotWellFormed;
        while (i < n) {
            std::size_t lt = text_.find('<', i);
            if (lt == npos) return AnswerFault::None;
            if (lt + 1 >= n) return AnswerFault::NotWellFormed;
            std::size_t next;
            switch (text_[lt + 1]) {
            case '!':
                if (text_.compare(lt, 4, "<!--") == 0) next = past(text_, lt + 4, "-->");
                else if (text_.compare(lt, 9, "<![CDATA[") == 0) next = past(text_, lt + 9, "]]>");
                else next = pastDeclarations(lt);
                break;
            case '?': next = past(text_, lt + 2, "?>"); break;
            case '/':
                next = text_.find('>', lt + 2);
                if (next != npos) ++next;
                if (depth_ > 0) --depth_;
                leaveScope(depth_);
                break;
            default: next = startTag(lt); break;
            }
            if (next == npos) return fault_ == AnswerFault::None ? AnswerFault::NotWellFormed : fault_;
            i = next;
        }
        return AnswerFault::None;
    }

private:
    static bool endsName(char c) { return isXmlSpace(c) || c == '/' || c == '>' || c == '='; }

    // A start tag from its "<": past its ">", or npos with the fault.
    std::size_t startTag(std::size_t lt) {
        const char* p = text_.data();
        const std::size_t n = text_.size();
        std::size_t j = lt + 1;
        while (j < n && !endsName(p[j])) ++j;
        if (j == lt + 1) return fail(AnswerFault::NotWellFormed);
        const std::string_view elementName = text_.substr(lt + 1, j - lt - 1);
        std::size_t attributes = 0;
        std::size_t firstName = names_.size();
        bool empty = false;
        for (;;) {
            std::size_t blank = j;
            while (j < n && isXmlSpace(p[j])) ++j;
            if (j >= n) return fail(AnswerFault::NotWellFormed);
            if (p[j] == '>') break;
            if (p[j] == '/') {
                if (j + 1 < n && p[j + 1] == '>') {  // empty: opens nothing
                    empty = true;
                    ++j;
                    break;
                }
                return fail(AnswerFault::NotWellFormed);
            }
            if (j == blank) return fail(AnswerFault::NotWellFormed);  // attributes are apart
            std::size_t name = j;
            while (j < n && !endsName(p[j])) ++j;
            if (j == name) return fail(AnswerFault::NotWellFormed);
            const std::string_view attributeName = text_.substr(name, j - name);
            while (j < n && isXmlSpace(p[j])) ++j;
            if (j >= n || p[j] != '=') return fail(AnswerFault::NotWellFormed);
            ++j;
            while (j < n && isXmlSpace(p[j])) ++j;
            if (j >= n || (p[j] != '"' && p[j] != '\'')) return fail(AnswerFault::NotWellFormed);
            std::size_t close = text_.find(p[j], j + 1);
            if (close == npos) return fail(AnswerFault::NotWellFormed);
            j = close + 1;
            // The new attribute is compared with each one before it.
            pairs_ += attributes;
            if (++attributes > kMaxXmlAttributesPerElement) return fail(AnswerFault::TooManyAttributes);
            if (pairs_ > kMaxXmlAttributePairs) return fail(AnswerFault::TooManyAttributePairs);
            if (attributeName == "xmlns" || attributeName.starts_with("xmlns:")) {
                if (++declarations_ > kMaxXmlNamespaceDeclarations) return fail(AnswerFault::TooManyNamespaces);
                inScope_.push_back({attributeName.substr(std::min<std::size_t>(attributeName.size(), 6)), depth_ + 1});
            } else {
                names_.push_back(attributeName);
            }
        }
        // The element's name and its attributes' are bound by the declarations in scope,
        // its own included.
        bool bound = isBound(elementName);
        for (std::size_t a = firstName; a < names_.size() && bound; ++a) bound = isBound(names_[a]);
        names_.resize(firstName);
        if (!bound) return fail(AnswerFault::UndeclaredPrefix);
        if (empty) {
            leaveScope(depth_);
            return j + 1;
        }
        if (++depth_ > kMaxXmlDepth) return fail(AnswerFault::TooDeep);
        return j + 1;
    }

    // A prefixed name's prefix must be declared in scope; "xml" always is.
    bool isBound(std::string_view name) const {
        std::size_t colon = name.find(':');
        if (colon == npos) return true;
        std::string_view prefix = name.substr(0, colon);
        if (prefix == "xml") return true;
        for (const auto& d : inScope_)
            if (d.prefix == prefix) return true;
        return false;
    }
    // The declarations of the elements deeper than depth go out of scope.
    void leaveScope(int depth) {
        while (!inScope_.empty() && inScope_.back().depth > depth) inScope_.pop_back();
    }

    // A document type (or any "<!" declaration) from its "<!": past its ">". All of them
    // together stay within the declaration limit; comments and instructions inside are
    // skipped so that their quotes do not count.
    std::size_t pastDeclarations(std::size_t lt) {
        const std::size_t n = text_.size();
        int brackets = 0;
        char quote = 0;
        std::size_t j = lt + 2;
        while (j < n) {
            if (j - lt + declarationBytes_ > kMaxXmlDeclarationBytes) return fail(AnswerFault::DeclarationsTooLarge);
            char c = text_[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<' && text_.compare(j, 4, "<!--") == 0) {
                j = past(text_, j + 4, "-->");
                if (j == npos) break;
                continue;
            } else if (c == '<' && text_.compare(j, 2, "<?") == 0) {
                j = past(text_, j + 2, "?>");
                if (j == npos) break;
                continue;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                declarationBytes_ += j + 1 - lt;
                return j + 1;
            }
            ++j;
        }
        return fail(AnswerFault::NotWellFormed);
    }

    std::size_t fail(AnswerFault fault) {
        fault_ = fault;
        return npos;
    }

    std::string_view text_;
    int depth_ = 0;
    std::size_t pairs_ = 0;
    std::size_t declarationBytes_ = 0;
    std::size_t declarations_ = 0;
    struct Declaration {
        std::string_view prefix;  // "" for the default namespace
        int depth;                // of the element that makes it
    };
    std::vector<Declaration> inScope_;
    std::vector<std::string_view> names_;  // the attribute names of the tag being read
    AnswerFault fault_ = AnswerFault::None;
};

void initXml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Stands between libxml2's parser and its tree builder: counts what is built, stops the
// parse at the node limit and keeps the records past their limit (with all they hold) out
// of the tree.
class TreeGuard {
public:
    TreeGuard(xmlSAXHandler* sax, XmlRecords records) : records_(records), saved_(*sax) {
        sax->startElementNs = startElement;
        sax->endElementNs = endElement;
        sax->characters = characters;
        sax->ignorableWhitespace = whitespace;
        sax->cdataBlock = cdata;
        sax->comment = comment;
        sax->processingInstruction = instruction;
        sax->reference = reference;
        outer_ = current_;
        current_ = this;
    }
    ~TreeGuard() { current_ = outer_; }
    TreeGuard(const TreeGuard&) = delete;
    TreeGuard& operator=(const TreeGuard&) = delete;

    AnswerFault fault() const { return fault_; }
    std::size_t nodes() const { return nodes_; }
    std::size_t dropped() const { return dropped_; }

private:
    // Nodes about to be built, or read in a record left out: false once past the limit
    // (the parse is stopped).
    bool count(void* ctx, std::size_t nodes = 1) {
        if (fault_ != AnswerFault::None) return false;
        nodes_ += nodes;
        if (nodes_ > kMaxXmlNodes) {
            fault_ = AnswerFault::TooManyNodes;
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return false;
        }
        return true;
    }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                             int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                             const xmlChar** attributes) {
        TreeGuard* g = current_;
        g->inText_ = false;
        if (g->skipDepth_ > 0) {
            // Left out, but read by libxml2 all the same: it counts.
            if (!g->count(ctx, 1)) return;
            ++g->skipDepth_;
            return;
        }
        if (g->recordDepth_ > 0) ++g->recordDepth_;
        const bool inRecord = g->recordDepth_ > 1;
        if (g->records_.element && !(inRecord && g->records_.outermostOnly) &&
            xmlStrEqual(localname, reinterpret_cast<const xmlChar*>(g->records_.element))) {
            if (g->recordsKept_ >= g->records_.max) {
                if (g->recordDepth_ > 0) --g->recordDepth_;
                if (!g->count(ctx, 1)) return;
                ++g->dropped_;
                g->skipDepth_ = 1;
                return;
            }
            ++g->recordsKept_;
            if (g->recordDepth_ == 0) g->recordDepth_ = 1;
        }
        // The element and each of its attributes become nodes.
        if (!g->count(ctx, 1 + static_cast<std::size_t>(std::max(0, nb_attributes))) || !g->saved_.startElementNs) return;
        g->saved_.startElementNs(ctx, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                                 attributes);
    }

    static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
        TreeGuard* g = current_;
        g->inText_ = false;
        if (g->skipDepth_ > 0) {
            --g->skipDepth_;
            return;
        }
        if (g->recordDepth_ > 0) --g->recordDepth_;
        if (g->fault_ == AnswerFault::None && g->saved_.endElementNs) g->saved_.endElementNs(ctx, localname, prefix, URI);
    }

    // Adjacent text joins the node before it; a run of text is one node.
    bool admitText(void* ctx) {
        if (skipDepth_ > 0 || fault_ != AnswerFault::None) return false;
        if (inText_) return true;
        inText_ = true;
        return count(ctx);
    }
    bool admitOther(void* ctx) {
        inText_ = false;
        if (skipDepth_ > 0) return false;
        return count(ctx);
    }

    static void characters(void* ctx, const xmlChar* ch, int len) {
        TreeGuard* g = current_;
        if (g->admitText(ctx) && g->saved_.characters) g->saved_.characters(ctx, ch, len);
    }
    static void whitespace(void* ctx, const xmlChar* ch, int len) {
        TreeGuard* g = current_;
        if (g->admitText(ctx) && g->saved_.ignorableWhitespace) g->saved_.ignorableWhitespace(ctx, ch, len);
    }
    static void cdata(void* ctx, const xmlChar* value, int len) {
        TreeGuard* g = current_;
        if (g->admitOther(ctx) && g->saved_.cdataBlock) g->saved_.cdataBlock(ctx, value, len);
    }
    static void comment(void* ctx, const xmlChar* value) {
        TreeGuard* g = current_;
        if (g->admitOther(ctx) && g->saved_.comment) g->saved_.comment(ctx, value);
    }
    static void instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
        TreeGuard* g = current_;
        if (g->admitOther(ctx) && g->saved_.processingInstruction) g->saved_.processingInstruction(ctx, target, data);
    }
    static void reference(void* ctx, const xmlChar* name) {
        TreeGuard* g = current_;
        if (g->admitOther(ctx) && g->saved_.reference) g->saved_.reference(ctx, name);
    }

    XmlRecords records_;
    xmlSAXHandler saved_;
    AnswerFault fault_ = AnswerFault::None;
    std::size_t nodes_ = 0;
    std::size_t recordsKept_ = 0;
    std::size_t dropped_ = 0;
    std::size_t skipDepth_ = 0;  // inside a record left out: its depth below it
    std::size_t recordDepth_ = 0;  // inside a kept record: its depth below it, from 1
    bool inText_ = false;
    TreeGuard* outer_ = nullptr;
    // libxml2 hands its callbacks the parser context, of the document or of an entity's
    // content, so the guard of the parse on this thread is found here.
    static thread_local TreeGuard* current_;
};
thread_local TreeGuard* TreeGuard::current_ = nullptr;

struct ContextFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

AnswerFault xmlFormFault(std::string_view text) { return FormScan(text).run(); }

XmlAnswer readXmlAnswer(std::string_view text, XmlRecords records) {
    XmlAnswer out;
    if (text.empty() || text.size() > INT_MAX) {
        out.fault = AnswerFault::NotWellFormed;
        return out;
    }
    out.fault = xmlFormFault(text);
    if (out.fault != AnswerFault::None) {
        if (out.fault != AnswerFault::NotWellFormed)
            foundation::logf("ServiceParsers: an XML answer of %zu bytes is refused: %s", text.size(), describe(out.fault));
        return out;
    }
    initXml();
    std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) {
        out.fault = AnswerFault::NotWellFormed;
        return out;
    }
    TreeGuard guard(ctxt->sax, records);
    // The text is UTF-8 whatever it declares, read as it is (a named encoding would be
    // converted byte by byte first). No NOENT (entities stay unexpanded), no DTDLOAD, no network.
    out.doc.reset(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC));
    out.nodesBuilt = guard.nodes();
    out.recordsDropped = guard.dropped();
    if (guard.fault() != AnswerFault::None) {
        out.doc.reset();
        out.fault = guard.fault();
        foundation::logf("ServiceParsers: an XML answer of %zu bytes is refused: %s", text.size(), describe(out.fault));
    } else if (!out.doc) {
        out.fault = AnswerFault::NotWellFormed;
    }
    return out;
}

}  // namespace ServiceParsers
