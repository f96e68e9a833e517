#pragma once

#include <optional>
#include <string>
#include <string_view>

class TiXmlDocument;

// Why a text did not parse as a whole: the line (from 1) and what is wrong there.
struct XmlProblem {
    int line = 1;
    std::string what;
    // Only what follows the last top-level node was not read; the document is whole.
    bool afterDocument = false;

    // "line 12: <what>"
    std::string Text() const;
};

// Parses text that comes from outside (a file, a server) into a fresh `document`. The parser
// steps over a multi-byte character by its first byte and recurses once per element,
// so before it sees the text, bytes that are not UTF-8 are replaced by U+FFFD and a
// text that would nest elements deeper than `maxDepth` is refused at the tag that goes
// too deep. Nothing means the whole text parsed; otherwise the document holds only what
// was built before the problem and must not be used. Blank text parses to an empty
// document.
std::optional<XmlProblem> ParseUntrustedXml(std::string_view text, TiXmlDocument& document,
                                            int maxDepth);

// The offset of the tag that would take the parser deeper than `maxDepth` elements, or
// npos. It follows the parser's own reading of every construct (declarations, comments,
// CDATA, unknown tags that end at the first '>', end tags outside any element) and after
// a point where the parser gives up it only counts more, never fewer.
size_t XmlDepthExceededAt(std::string_view text, int maxDepth);
