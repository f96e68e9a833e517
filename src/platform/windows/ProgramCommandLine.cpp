/*
 * Builds the one command-line string that CreateProcessW receives. Each argument is quoted by the
 * C runtime's backslash rules. A batch file's line is first checked for characters cmd.exe would
 * act on, then wrapped as a cmd.exe /c call. EndsWithNoCase is used only by IsBatchFile to compare
 * file extensions.
 */
#include "platform/windows/ProgramCommandLine.h"

namespace platform::win {

namespace {

// One argument, quoted when `needsQuotes` holds one of its characters or it is empty.
void AppendQuoted(std::wstring& line, const std::wstring& argument, const wchar_t* needsQuotes) {
    // An argument without any of those characters is appended as it is; an empty one falls through
    // so it becomes "" and still counts as an argument.
    if (!argument.empty() && argument.find_first_of(needsQuotes) == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are counted rather than copied, because how many of them to write depends on the
    // next character.
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled and one more is added to escape the quote:
            // for a\"b, one backslash becomes three, giving a\\\"b.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* ending) {
    const std::wstring tail(ending);
    if (text.size() < tail.size()) {
        return false;
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        wchar_t c = text[text.size() - tail.size() + i];
        // Only ASCII capitals are folded, so `ending` must be given in lowercase.
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        if (c != tail[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsBatchFile(const std::wstring& path) {
    return EndsWithNoCase(path, L".bat") || EndsWithNoCase(path, L".cmd");
}

bool BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      bool batch, std::wstring& line) {
    static constexpr wchar_t kRuntimeBlanks[] = L" \t\n\v\"";
    static constexpr wchar_t kInterpreterSpecial[] = L" \t\v&|<>()^,;=";
    // The explicit length of 6 keeps the trailing NUL in the set; built from the literal alone,
    // the string would stop before it.
    static const std::wstring kUnsafeForInterpreter(L"\"%!\r\n\0", 6);
    // The interpreter set has no quote character, because batch arguments holding a quote were
    // already refused.
    const wchar_t* needsQuotes = batch ? kInterpreterSpecial : kRuntimeBlanks;
    line.clear();
    if (batch) {
        for (const std::wstring& argument : arguments) {
            if (argument.find_first_of(kUnsafeForInterpreter) != std::wstring::npos) {
                return false;
            }
        }
        // The script path is checked as well, since cmd.exe reads it from the same line.
        if (program.find_first_of(kUnsafeForInterpreter) != std::wstring::npos) {
            return false;
        }
        line = L"cmd.exe /e:ON /v:OFF /d /c \"";
    }
    AppendQuoted(line, program, needsQuotes);
    for (const std::wstring& argument : arguments) {
        line += L' ';
        AppendQuoted(line, argument, needsQuotes);
    }
    if (batch) {
        line += L'"';
    }
    return true;
}

}  // namespace platform::win
