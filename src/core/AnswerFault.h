#pragma once
// Why an answer was refused for its form before or while it was read. Every rule is checked
// in one linear pass, so an answer that breaks one costs no more than reading its bytes.

namespace ServiceParsers {

enum class AnswerFault {
    None,
    NotWellFormed,        // not XML / JSON at all, or cut off
    TooManyAttributes,    // one element carries more attributes than any answer's elements
    TooManyAttributePairs, // more attribute pairs to compare than any answer has
    TooDeep,              // nested deeper than any answer of the service
    TooManyNodes,         // more nodes (elements, texts, comments) than any answer carries
    DeclarationsTooLarge, // an XML document type with more than a few declarations
    TooManyNamespaces,    // more XML namespace declarations than any answer makes
    UndeclaredPrefix,     // an XML name whose prefix no declaration in scope binds
    TooManyKeys,          // one JSON object with more keys than any record has
    TooManyValues,
};

inline const char* describe(AnswerFault fault) {
    switch (fault) {
    case AnswerFault::None: return "none";
    case AnswerFault::NotWellFormed: return "not well-formed";
    case AnswerFault::TooManyAttributes: return "an element with too many attributes";
    case AnswerFault::TooManyAttributePairs: return "too many attribute pairs to compare";
    case AnswerFault::TooDeep: return "nested too deep";
    case AnswerFault::TooManyNodes: return "too many nodes";
    case AnswerFault::DeclarationsTooLarge: return "a document type too large";
    case AnswerFault::TooManyNamespaces: return "too many namespace declarations";
    case AnswerFault::UndeclaredPrefix: return "a name with an undeclared prefix";
    case AnswerFault::TooManyKeys: return "an object with too many keys";
    case AnswerFault::TooManyValues: return "too many values";
    }
    return "?";
}

}  // namespace ServiceParsers
