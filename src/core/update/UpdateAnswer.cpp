/*
 * Parses the update server's XML answer into an offer, compares build strings, and builds the text
 * of the update dialog. It also decides from the check settings and the time of the last check
 * whether a scheduled check starts. A typical path is ParseUpdateAnswer, then IsNewerBuild on the
 * offer's build, then UpdateMessage, which runs the changes through FormatChanges.
 */
#include "core/update/UpdateAnswer.h"

#include <tinyxml.h>

#include "core/app/ProductInfo.h"
#include "core/app/UntrustedXml.h"
#include "core/app/Utf8Text.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"

namespace {

// The answer is a flat document; anything nested deeper is not one.
constexpr int kMaxDepth = 32;

// Uses the first child with that name. An element that is present but empty gives an empty text,
// not nothing, so only an absent element fails the parse.
std::optional<std::string> ChildText(const TiXmlElement& root, const char* name) {
    const TiXmlElement* child = root.FirstChildElement(name);
    if (!child) {
        return std::nullopt;
    }
    const char* text = child->GetText();
    return std::string(text ? text : "");
}

// Decodes UTF-8 into UTF-16 code units so that builds compare by code unit. Each byte that does
// not start a valid sequence becomes one U+FFFD, and decoding goes on at the next byte.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        const auto byte = [&](size_t k) {
            return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k]));
        };
        uint32_t cp = 0;
        switch (length) {
            case 1:
                cp = byte(0);
                break;
            case 2:
                cp = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
                break;
            case 3:
                cp = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
                break;
            default:
                cp = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                     (byte(3) & 0x3F);
        }
        // Code points above the basic plane become a surrogate pair. For example, U+1F600 leaves
        // 0xF600 after the subtraction, which gives a high unit of 0xD83D and a low unit of
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view token, std::string_view value) {
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

}  // namespace

std::optional<UpdateOffer> ParseUpdateAnswer(const std::string& answer) {
    TiXmlDocument document;
    // A server may follow the document with anything; the document itself must be whole.
    if (const auto problem = ParseUntrustedXml(answer, document, kMaxDepth);
        problem && !problem->afterDocument) {
        return std::nullopt;
    }
    const TiXmlElement* root = document.RootElement();
    // The root name is compared exactly, case included.
    if (!root || root->ValueStr() != "VuvaVistrel") {
        return std::nullopt;
    }
    auto version = ChildText(*root, "Version");
    auto build = ChildText(*root, "Build");
    auto changes = ChildText(*root, "Changes");
    if (!version || !build || !changes) {
        return std::nullopt;
    }
    return UpdateOffer{std::move(*version), std::move(*build), std::move(*changes)};
}

bool IsNewerBuild(const std::string& build, const std::string& current) {
    return Utf16(build) > Utf16(current);
}

std::string FormatChanges(std::string changes) {
    std::erase(changes, '\t');
    std::erase(changes, '\r');
    // For example, "Fixes. -Faster" becomes "Fixes.\n-Faster". A ". -" split by a removed tab or
    // carriage return joins up first, because those characters are erased before this step.
    ReplaceAll(changes, ". -", ".\n-");
    return changes;
}

std::string UpdateMessage(const UpdateOffer& offer) {
    std::string message =
        TextReplacing(IDS_UPDATE_AVAILABLE, "$(app)", ProductInfo::productName) + "\n\n";
    std::string versionLine = Text(IDS_UPDATE_VERSION);
    // Only the first "%s" takes the version; the server's text is never a format.
    if (const size_t at = versionLine.find("%s"); at != std::string::npos) {
        versionLine.replace(at, 2, offer.version);
    }
    message += versionLine + "\n";
    message += FormatChanges(offer.changes);
    return message;
}

ScheduleStep DecideUpdateSchedule(int32_t checkUpdates, int32_t intervalDays, int64_t lastCheck,
                                  int64_t now, bool busy) {
    if (checkUpdates == 0) {
        return ScheduleStep::StopTimer;
    }
    // Integer division truncates toward zero. For example, 172799 seconds gives 1 day, and a last
    // check up to a day in the future also gives 0, so the step waits while intervalDays is above
    // 0.
    const int64_t days = (now - lastCheck) / 86400;
    if (days < intervalDays || busy) {
        return ScheduleStep::Wait;
    }
    return ScheduleStep::StartCheck;
}
