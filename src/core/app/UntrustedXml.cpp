#include "core/app/UntrustedXml.h"

#include <tinyxml.h>

#include <algorithm>

#include "core/app/Utf8Text.h"

namespace {

// The parser's character classes: every byte from 127 up counts as a letter.
bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (size_t k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[k]) {
            return false;
        }
    }
    return true;
}

// Reads the text the way the parser does between its tokens. The parser's blank skipping
// also steps over byte-order marks and the two non-characters U+FFFE and U+FFFF.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd(size_t p) const { return p >= text_.size(); }
    char At(size_t p) const { return p < text_.size() ? text_[p] : '\0'; }

    size_t SkipBlanks(size_t p) const {
        while (p < text_.size()) {
            if (At(p) == '\xEF' &&
                ((At(p + 1) == '\xBB' && At(p + 2) == '\xBF') ||
                 (At(p + 1) == '\xBF' && (At(p + 2) == '\xBE' || At(p + 2) == '\xBF')))) {
                p += 3;
            } else if (IsXmlBlank(text_[p])) {
                ++p;
            } else {
                break;
            }
        }
        return p;
    }

    // Just past the first `end` at or after `from`; the end of the text without one.
    size_t After(size_t from, std::string_view end) const {
        const size_t at = text_.find(end, from);
        return at == std::string_view::npos ? text_.size() : at + end.size();
    }

    size_t SkipName(size_t p) const {
        while (p < text_.size() && IsNameChar(text_[p])) {
            ++p;
        }
        return p;
    }

    // An attribute "name = value" from `p`; npos where the parser would give up.
    size_t SkipAttribute(size_t p) const {
        if (!IsNameStart(At(p))) {
            return npos;
        }
        p = SkipBlanks(SkipName(p));
        if (At(p) != '=') {
            return npos;
        }
        p = SkipBlanks(p + 1);
        const char quote = At(p);
        if (quote == '"' || quote == '\'') {
            const size_t close = text_.find(quote, p + 1);
            return close == std::string_view::npos ? npos : close + 1;
        }
        // Unquoted values run to a blank, "/" or ">"; a quote inside is an error.
        while (!AtEnd(p) && !IsXmlBlank(At(p)) && At(p) != '/' && At(p) != '>') {
            if (At(p) == '"' || At(p) == '\'') {
                return npos;
            }
            ++p;
        }
        return AtEnd(p) ? npos : p;
    }

    // An XML declaration from just past "<?xml": its known attributes may hold a quoted
    // ">", anything else runs to a blank or ">".
    size_t SkipDeclaration(size_t p) const {
        while (!AtEnd(p)) {
            if (At(p) == '>') {
                return p + 1;
            }
            p = SkipBlanks(p);
            if (StartsWithNoCase(text_, p, "version") || StartsWithNoCase(text_, p, "encoding") ||
                StartsWithNoCase(text_, p, "standalone")) {
                p = SkipAttribute(p);
                if (p == npos) {
                    return npos;
                }
            } else {
                while (!AtEnd(p) && !IsXmlBlank(At(p)) && At(p) != '>') {
                    ++p;
                }
            }
        }
        return npos;
    }

    static constexpr size_t npos = std::string_view::npos;

private:
    std::string_view text_;
};

int LineAt(std::string_view text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Where the first error is reported: a parser that stops at the start of a line (after
// skipping blanks to find a missing ">") is about the last thing before it.
int ProblemLine(std::string_view text, int row, int column) {
    size_t lineStart = 0;
    for (int r = 1; r < row; ++r) {
        const size_t lf = text.find('\n', lineStart);
        if (lf == std::string_view::npos) {
            break;
        }
        lineStart = lf + 1;
    }
    int indent = 0;  // the parser's columns: tabs to the next multiple of 4
    size_t p = lineStart;
    for (; p < text.size() && (text[p] == ' ' || text[p] == '\t'); ++p) {
        indent = text[p] == '\t' ? (indent / 4 + 1) * 4 : indent + 1;
    }
    const bool atLineEnd = p >= text.size() || text[p] == '\n';
    if (column - 1 > indent && !atLineEnd) {
        return row;
    }
    // Back to the last line with something on it.
    size_t q = lineStart;
    while (q > 0 && IsXmlBlank(text[q - 1])) {
        --q;
    }
    return q == 0 ? row : LineAt(text, q);
}

}  // namespace

std::string XmlProblem::Text() const {
    return "line " + std::to_string(line) + ": " + what;
}

size_t XmlDepthExceededAt(std::string_view text, int maxDepth) {
    constexpr size_t npos = Scanner::npos;
    const Scanner s(text);
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == npos) {
            break;
        }
        size_t next = npos;
        if (StartsWithNoCase(text, lt, "<?xml")) {
            next = s.SkipDeclaration(lt + 5);
        } else if (text.compare(lt, 4, "<!--") == 0) {
            next = s.After(lt + 4, "-->");
        } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
            next = s.After(lt + 9, "]]>");
        } else if (text.compare(lt, 2, "</") == 0 && depth > 0) {
            // Inside an element this ends it, or the parser gives up on a wrong name; at
            // the top level it is an unknown tag, below.
            --depth;
            next = s.After(lt + 2, ">");
        } else if (IsNameStart(s.At(lt + 1))) {
            size_t p = s.SkipName(lt + 1);
            while (p != npos) {
                p = s.SkipBlanks(p);
                if (s.AtEnd(p)) {
                    p = npos;
                } else if (s.At(p) == '/') {
                    p = s.At(p + 1) == '>' ? p + 2 : npos;
                    break;
                } else if (s.At(p) == '>') {
                    if (++depth > maxDepth) {
                        return lt;
                    }
                    ++p;
                    break;
                } else {
                    p = s.SkipAttribute(p);
                }
            }
            next = p;
        } else {
            // "<!…", "<?…", "</…" outside any element, "<" before anything else: the
            // parser keeps it as an unknown node that ends at the first ">".
            next = s.After(lt + 1, ">");
        }
        if (next == npos) {
            break;  // the parser stops here with an error
        }
        i = next;
    }
    return npos;
}

std::optional<XmlProblem> ParseUntrustedXml(std::string_view text, TiXmlDocument& document,
                                            int maxDepth) {
    // The parser reads a C string: a NUL byte would end the text there unnoticed.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return XmlProblem{LineAt(text, nul), "the text holds a NUL byte"};
    }
    const std::string valid = ValidUtf8(text);
    if (const size_t at = XmlDepthExceededAt(valid, maxDepth); at != std::string::npos) {
        return XmlProblem{LineAt(valid, at),
                          "elements nested deeper than " + std::to_string(maxDepth) + " levels"};
    }
    const size_t start = Scanner(valid).SkipBlanks(0);
    if (start == valid.size()) {
        return std::nullopt;
    }
    const char* end = document.Parse(valid.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        return XmlProblem{ProblemLine(valid, document.ErrorRow(), document.ErrorCol()),
                          document.ErrorDesc()};
    }
    // Read to the end, the parser answers nothing; it also stops without an error at
    // text after the last top-level node.
    if (end == nullptr) {
        return std::nullopt;
    }
    const size_t rest = Scanner(valid).SkipBlanks(static_cast<size_t>(end - valid.c_str()));
    if (rest < valid.size()) {
        return XmlProblem{LineAt(valid, rest), "text after the end of the document", true};
    }
    return std::nullopt;
}
