#pragma once
// An XML answer of the service, read into a libxml2 tree only when its form is within the
// bounds below. One linear pass over the bytes checks what libxml2 would spend more than
// linear time on (the attributes of an element, which it compares pairwise while it reads
// the start tag, before any callback could count them), the nesting, and that the text can
// only be read as the UTF-8 it is (libxml2 ignores the declared encoding, and nothing may
// let it guess another one from the first bytes); the tree builder then runs behind
// counters that stop it at the node limit and leave out the records past what the screen
// can use. No network, no DTD loading, no entity expansion.

#include <cstddef>
#include <memory>
#include <string_view>

#include <libxml/tree.h>

#include "core/AnswerFault.h"

namespace ServiceParsers {

// The largest answers are a movie's comments: a packet asks for at most 1,000 chats of the
// thread and 1,000 of its owner's, each of about ten attributes, three levels deep.
//
// libxml2's start-tag reader checks each attribute against every earlier one of the same
// element (and its tree builder walks the element's attribute list for each new one), so
// an element's cost grows with the square of its attributes: 100,000 cost it some 45 s.
inline constexpr std::size_t kMaxXmlAttributesPerElement = 256;
// The pairs that check compares in the whole answer, the records left out of the tree
// included (it runs before they are left out): at this limit libxml2 takes about a fifth of
// a second on a worker, tree included. A chat of ten attributes has 45 pairs; the 2,000 of
// a packet, 90,000; a packet at the size cap of short chats stays below it.
inline constexpr std::size_t kMaxXmlAttributePairs = 16'000'000;
// Answers nest four levels at most (the thumb info's tags); the node walks recurse.
inline constexpr int kMaxXmlDepth = 32;
// Nodes the tree may hold (elements, attributes, text runs, comments...): 2,000 chats make
// some 25,000; at this limit a tree takes a few tens of megabytes. The elements of the
// records left out count too (one each: their attributes are bounded by the pairs above),
// so that libxml2 reads no more elements than this whatever the answer's shape.
inline constexpr std::size_t kMaxXmlNodes = 200'000;
// Namespace declarations in the whole answer. The service's answers declare none (a feed
// may carry a few of its own); libxml2 looks every prefixed name up through all those in
// scope, so thousands of them made each element cost thousands of compares. A prefix must
// be declared where it is used: libxml2 reports each undeclared one, element by element.
inline constexpr std::size_t kMaxXmlNamespaceDeclarations = 16;
// Answers carry no document type; one of a few entity declarations is read (never
// expanded), a larger one refused, so that no declaration list costs more than its bytes.
inline constexpr std::size_t kMaxXmlDeclarationBytes = 1024;

// The record element of an answer and how many of them its screen can use: those past
// `max` are left out of the tree, whole, and the rest of the answer is read as usual.
struct XmlRecords {
    const char* element = nullptr;  // local name; none: no record limit
    std::size_t max = 0;
    // Only records outside any other count (and are left out): one inside a kept record is
    // part of that one's content, as a notice nested in a notice is part of its body.
    bool outermostOnly = false;
};

struct XmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlAnswer {
    XmlDoc doc;  // null when refused or not XML
    AnswerFault fault = AnswerFault::None;
    std::size_t nodesBuilt = 0;      // nodes handed to the tree builder, and elements left out
    std::size_t recordsDropped = 0;  // records past the limit, left out
};

// The form check alone, over the bytes, before any parser sees them.
AnswerFault xmlFormFault(std::string_view text);

// The answer's tree (the text is UTF-8 whatever its declaration says), or why it has none.
XmlAnswer readXmlAnswer(std::string_view text, XmlRecords records = {});

}  // namespace ServiceParsers
