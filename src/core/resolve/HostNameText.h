#pragma once

#include <string>
#include <string_view>

// A host name comes from outside: anyone who controls a reverse zone (or a hosts file,
// or a name service module) decides its bytes. SafeHostName turns such bytes into text
// that can be shown, logged and matched without surprises:
// - valid UTF-8 is kept, except that control characters (U+0000-U+001F, U+007F,
//   U+0080-U+009F) become "\xNN" and the invisible direction and formatting marks
//   that can disguise a name (U+200B-U+200F, U+202A-U+202E, U+2060-U+2069, U+FEFF)
//   become "\uNNNN";
// - a backslash becomes "\\", so every escape above is unambiguous;
// - every byte that is not part of valid UTF-8 (stray continuation bytes, overlong
//   forms, surrogates, values above U+10FFFF, truncated sequences) becomes U+FFFD.
// Plain host names (letters, digits, '-', '.', '_') come back unchanged.
std::string SafeHostName(std::string_view raw);

// True when a name is an IP address in disguise: a reverse zone can answer "8.8.8.8" or
// "::1" for any address, and shown in place of the real address such a name would point
// the user (and the filter, the rules, the log) at another machine. Surrounding blanks,
// brackets and one trailing dot are looked through, since they do not change how the
// name reads.
bool LooksLikeAddress(std::string_view name);
