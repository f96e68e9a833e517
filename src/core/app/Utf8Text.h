#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one (stray continuation bytes, overlong forms, surrogates,
// values past U+10FFFF, truncated sequences).
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// Characters of a UTF-8 text (code points; each invalid byte counts as one).
size_t Utf8Width(std::string_view text);

// Text fit for a terminal: C0 and C1 control characters, DEL and invalid UTF-8
// bytes each become "?", so outside text cannot move the cursor or change colours.
std::string TerminalText(std::string_view text);

// Appends one Unicode code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
