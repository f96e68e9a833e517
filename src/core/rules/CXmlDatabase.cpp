/*
 * Reads, checks and writes the monitor rule file with TinyXML. Open reads at most kMaxFileSize+1
 * bytes and passes them to ParseText, which normalises line ends, rejects text that is not UTF-8,
 * parses with a depth bound and test-reads every rule element. Any failure drops the whole
 * document and marks the database damaged, and Open then keeps a copy of the file. LoadRules reads
 * the rules again from the kept document into a ConnectionManager. StoreRules prints the manager's
 * rules into rulesText_, and Save puts that text under the kept root and writes it, backing up the
 * previous bytes first. Save without an earlier StoreRules writes an empty section, and Save does
 * nothing while damaged_ is set.
 */
#include "core/rules/CXmlDatabase.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app/ProductInfo.h"
#include "core/app/UntrustedXml.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"
#include "platform/AtomicFile.h"
#include "platform/FilePaths.h"

namespace {

constexpr const char* kRoot = "VistrelAgent";
constexpr const char* kSection = "Vistrel";

// The actions in the order the file lists them, with their element texts.
constexpr std::pair<MonitorRule::Action, const char*> kActionNames[] = {
    {MonitorRule::kClose, "Close"},         {MonitorRule::kHide, "Hide"},
    {MonitorRule::kTerminate, "Terminate"}, {MonitorRule::kSound, "Sound"},
    {MonitorRule::kCommand, "Command"},     {MonitorRule::kSelect, "Select"},
    {MonitorRule::kMessage, "Message"},
};

// A decimal number of digits only (no sign, no blank, no tail) within 0..max.
bool ExactNumber(std::string_view text, uint32_t max, uint32_t& out) {
    // Ten digits is the most a uint32 range needs. With the length capped this way, value*10 in 64
    // bits cannot overflow before the max check, so "4294967296" is simply rejected.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > max) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Reads up to `limit` bytes of the file; false when it cannot be opened.
bool ReadAtMost(const std::string& path, size_t limit, std::string& out) {
    // The file is opened in binary so that CR bytes reach ParseText unchanged, and ParseText
    // normalises them itself.
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return false;
    }
    // The buffer is filled to the limit and then cut to what was really read. Open asks for one
    // byte over kMaxFileSize so that it can tell a file of exactly that size from a larger one.
    out.assign(limit, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// "r,g,b", each 0 to 255, into RGB with red in the lowest byte; false for anything else.
bool ParseColor(std::string_view text, uint32_t& out) {
    uint32_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The third part takes the rest of the text. "1,2,3,4" leaves "3,4" for blue, which fails
        // ExactNumber, and a trailing comma leaves an empty part, which fails too.
        const size_t comma = i < 2 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !ExactNumber(text.substr(0, comma), 255, parts[i])) {
            return false;
        }
        text.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    // "255,0,10" gives 0x0A00FF.
    out = parts[0] | (parts[1] << 8) | (parts[2] << 16);
    return true;
}

// "line N" of a node, where the parser knew it.
std::string LineOf(const TiXmlNode& node) {
    // Row() is not positive when the parser did not record a position.
    return node.Row() > 0 ? "line " + std::to_string(node.Row()) : std::string("line ?");
}

// The value quoted for a message, cut short when long.
std::string Quoted(const std::string& text) {
    constexpr size_t kShown = 40;
    return "\"" + (text.size() > kShown ? text.substr(0, kShown) + "..." : text) + "\"";
}

// The first byte of the text that is not well-formed UTF-8, or npos.
size_t FirstInvalidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // A length of 0 marks a sequence that cannot be read, and its offset is returned so that
        // ParseText can count lines up to it.
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            return i;
        }
        i += n;
    }
    return std::string_view::npos;
}

// This reverses ParseColor: 0x0A00FF gives "255,0,10".
std::string ColorText(uint32_t color) {
    return std::to_string(color & 0xFF) + "," + std::to_string((color >> 8) & 0xFF) + "," +
           std::to_string((color >> 16) & 0xFF);
}

void AddTextElement(TiXmlElement& parent, const char* name, const std::string& text) {
    // The unique_ptr owns the element until LinkEndChild hands it to the parent, which then
    // deletes it with the document.
    auto element = std::make_unique<TiXmlElement>(name);
    element->LinkEndChild(new TiXmlText(text));
    parent.LinkEndChild(element.release());
}

void AppendRule(TiXmlElement& section, const MonitorRule& rule, int id) {
    // KeptXml is the text ReadRule printed for a rule with a Problem. If it no longer parses, the
    // rule is written from its fields below instead.
    if (!rule.KeptXml.empty()) {
        // A rule that was not read exactly goes back as the file held it.
        TiXmlDocument kept;
        kept.Parse(rule.KeptXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (const TiXmlElement* element = kept.RootElement(); element != nullptr && !kept.Error()) {
            section.InsertEndChild(*element);
            return;
        }
    }
    auto element = std::make_unique<TiXmlElement>("Rule");
    // Ids are numbered again from 1 in list order, whatever Id the file held.
    element->SetAttribute("Id", id);
    element->SetAttribute("Name", rule.Name);
    element->SetAttribute("Enabled", rule.Enabled ? "TRUE" : "FALSE");
    for (const auto& [action, name] : kActionNames) {
        // A rule that has kSelect but not Selects() is written without that Action.
        if (rule.Has(action) && !(action == MonitorRule::kSelect && !rule.Selects())) {
            AddTextElement(*element, "Action", name);
        }
    }
    if (rule.Proto.present) {
        const int32_t p = rule.Proto.value;
        // These are the numbers ReadRule stores: 2 for TCP, 1 for UDP, and anything else is
        // written empty, which ReadRule reads back as 0.
        AddTextElement(*element, "Proto", p == 2 ? "TCP" : p == 1 ? "UDP" : "");
    }
    if (rule.State.present) {
        AddTextElement(*element, "State", std::string(StateText(rule.State.value)));
    }
    if (rule.LocalAddr.present) {
        AddTextElement(*element, "LocalAddr", AddressText(rule.LocalAddr.value));
    }
    if (rule.LocalPort.present) {
        // Ports are held in network order (ReadRule stores HostPortToNet) and are written in host
        // order.
        AddTextElement(*element, "LocalPort", std::to_string(NetPortToHost(rule.LocalPort.value)));
    }
    if (rule.RemoteAddr.present) {
        AddTextElement(*element, "RemoteAddr", AddressText(rule.RemoteAddr.value));
    }
    if (rule.RemotePort.present) {
        AddTextElement(*element, "RemotePort",
                       std::to_string(NetPortToHost(rule.RemotePort.value)));
    }
    if (rule.Process.present) {
        AddTextElement(*element, "Process", rule.Process.value);
    }
    if (rule.Hostname.present) {
        AddTextElement(*element, "Hostname", rule.Hostname.value);
    }
    if (rule.Country.present) {
        AddTextElement(*element, "Country", rule.Country.value);
    }
    if (rule.Unit.present) {
        AddTextElement(*element, "Unit", rule.Unit.value);
    }
    if (rule.Organisation.present) {
        AddTextElement(*element, "Organisation", rule.Organisation.value);
    }
    if (rule.TextColor.present) {
        AddTextElement(*element, "TextColor", ColorText(rule.TextColor.value));
    }
    if (rule.BackColor.present) {
        AddTextElement(*element, "BackColor", ColorText(rule.BackColor.value));
    }
    // FALSE is never written for Bold, only TRUE.
    if (rule.Bold) {
        AddTextElement(*element, "Bold", "TRUE");
    }
    if (!rule.Message.empty()) {
        AddTextElement(*element, "Message", rule.Message);
    }
    // CommandParams and CommandWindow are written only together with a non-empty Command.
    if (!rule.Command.empty()) {
        AddTextElement(*element, "Command", rule.Command);
        AddTextElement(*element, "CommandParams", rule.CommandParams);
        AddTextElement(*element, "CommandWindow", rule.CommandWindow ? "TRUE" : "FALSE");
    }
    section.LinkEndChild(element.release());
}

// Whether two files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream first(platform::PathFromUtf8(a), std::ios::binary);
    std::ifstream second(platform::PathFromUtf8(b), std::ios::binary);
    // A file that cannot be opened counts as different, so KeepDamagedCopy moves on to the next
    // name.
    if (!first || !second) {
        return false;
    }
    using It = std::istreambuf_iterator<char>;
    // The four-iterator std::equal also returns false when the lengths differ.
    return std::equal(It(first), It(), It(second), It());
}

}  // namespace

CXmlDatabase::CXmlDatabase() : document_(std::make_unique<TiXmlDocument>()) {}

CXmlDatabase::~CXmlDatabase() = default;

CXmlDatabase& CXmlDatabase::Instance() {
    static CXmlDatabase database;
    return database;
}

void CXmlDatabase::Open(const std::string& path) {
    namespace fs = std::filesystem;
    // path_ is set before any early return, so a later Save writes to this path even when the file
    // was missing.
    path_ = path;
    damagedCopy_.clear();
    platform::RemoveStaleTemporaries(path);
    std::error_code ec;
    const fs::file_status status = fs::status(platform::PathFromUtf8(path), ec);
    if (!fs::exists(status)) {
        // ParseText resets the BOM flag, the error, the document and the rule problems left by an
        // earlier Open.
        ParseText(std::string());
        return;
    }
    // A FIFO or a device would block the read or never end.
    if (!fs::is_regular_file(status)) {
        ParseText(std::string());
        // ParseText runs first so that the stale state is cleared, and SetDamaged after it so that
        // this message is the one kept.
        SetDamaged("it is not a regular file");
        return;
    }
    std::string text;
    // Asking for one byte past the limit is what lets the size check below see an oversized file.
    if (!ReadAtMost(path, kMaxFileSize + 1, text)) {
        ParseText(std::string());
        SetDamaged("it cannot be read");
        return;
    }
    if (text.size() > kMaxFileSize) {
        ParseText(std::string());
        // kMaxFileSize >> 20 gives 8 for the 8 MiB limit.
        SetDamaged("it is larger than " + std::to_string(kMaxFileSize >> 20) + " MB");
    } else {
        ParseText(std::move(text));
    }
    // Any of the paths above, including failures found inside ParseText, ends up here. The copy is
    // made only once the file has been found damaged.
    if (damaged_) {
        KeepDamagedCopy();
    }
}

void CXmlDatabase::ParseText(std::string text) {
    // Line ends as the parser's own file reader leaves them.
    std::string normal;
    normal.reserve(text.size());
    // Both CRLF and a lone CR become LF: "a\r\nb\rc" becomes "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normal += text[i];
        }
    }
    // The BOM is checked after normalising and remembered so that Save can write it back.
    bom_ = normal.compare(0, 3, "\xEF\xBB\xBF") == 0;
    damaged_ = false;
    error_.clear();
    // A new document is made even when parsing fails early, so nothing from an earlier Open can be
    // saved again.
    document_ = std::make_unique<TiXmlDocument>();
    ruleProblems_.clear();
    // Text in another encoding would come back with its letters replaced, and be saved
    // that way.
    if (const size_t bad = FirstInvalidUtf8(normal); bad != std::string::npos) {
        const auto line = std::count(normal.begin(), normal.begin() + static_cast<long>(bad), '\n');
        SetDamaged("line " + std::to_string(line + 1) + ": the text is not UTF-8");
        return;
    }
    if (const auto problem = ParseUntrustedXml(normal, *document_, kMaxDepth)) {
        // What the parser built before the error is not used: a rule that lost a
        // condition to a typo would act on far more connections than it was meant to.
        document_ = std::make_unique<TiXmlDocument>();
        SetDamaged(problem->Text());
        return;
    }
    // Likewise a rule element that cannot be read whole.
    if (const TiXmlElement* section = Section(*document_)) {
        // Each rule is read only as a test and then thrown away. A false result here comes only
        // from unreadable attributes, while element problems just give a rule a Problem and pass.
        // LoadRules reads the rules again.
        for (const TiXmlElement* element = section->FirstChildElement(); element != nullptr;
             element = element->NextSiblingElement()) {
            MonitorRule rule;
            std::string why;
            if (!ReadRule(*element, rule, why)) {
                document_ = std::make_unique<TiXmlDocument>();
                SetDamaged(why);
                return;
            }
        }
    }
}

const TiXmlElement* CXmlDatabase::Section(const TiXmlDocument& document) {
    const TiXmlElement* root = document.FirstChildElement(kRoot);
    // This returns null when either the root or the section is missing. Only the first element
    // with each name is looked at.
    return root != nullptr ? root->FirstChildElement(kSection) : nullptr;
}

void CXmlDatabase::SetDamaged(const std::string& why) {
    damaged_ = true;
    error_ = why;
}

void CXmlDatabase::KeepDamagedCopy() {
    namespace fs = std::filesystem;
    // An earlier copy of other bytes is kept too: the first free name takes this one.
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        const std::string copy = path_ + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
        std::error_code ec;
        // symlink_status counts a link at that name as taken without following it.
        if (fs::exists(fs::symlink_status(platform::PathFromUtf8(copy), ec))) {
            // A copy with the same bytes is reused, so opening the same damaged file again adds no
            // new copy.
            if (SameContent(copy, path_)) {
                damagedCopy_ = copy;
                return;
            }
            continue;
        }
        // copy_options::none refuses to overwrite an existing file. If the copy fails,
        // damagedCopy_ stays empty, and the loop ends at the first free name either way. When all
        // kMaxDamagedCopies names hold other bytes, no copy is made.
        if (fs::copy_file(platform::PathFromUtf8(path_), platform::PathFromUtf8(copy),
                          fs::copy_options::none, ec)) {
            damagedCopy_ = copy;
        }
        return;
    }
}

void CXmlDatabase::ConfirmOverwrite() {
    // Only the flag is cleared. error_ keeps its text until the next Save clears it.
    damaged_ = false;
}

bool CXmlDatabase::ReadRule(const TiXmlElement& element, MonitorRule& rule) {
    std::string unreadable;
    // The reason is dropped, and the caller sees only the result.
    return ReadRule(element, rule, unreadable);
}

bool CXmlDatabase::ReadRule(const TiXmlElement& element, MonitorRule& rule,
                            std::string& unreadable) {
    // The attributes are the rule itself: one that cannot be read whole makes the file
    // damaged, never a rule that is quietly skipped and then lost at the next save.
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view attribute = a->Name();
        // Any other attribute fails the whole rule, and through ParseText the whole file.
        if (attribute != "Id" && attribute != "Name" && attribute != "Enabled") {
            unreadable = LineOf(element) + ": the rule has an unknown attribute " +
                         Quoted(std::string(attribute));
            return false;
        }
    }
    const char* name = element.Attribute("Name");
    const char* enabled = element.Attribute("Enabled");
    if (name == nullptr || enabled == nullptr) {
        unreadable = LineOf(element) + ": the rule has no " +
                     (name == nullptr ? "\"Name\"" : "\"Enabled\"") + " attribute";
        return false;
    }
    // "TRUE" enables; "FALSE", and "true" in another case, leave the rule disabled.
    const std::string enabledText = Upper(enabled);
    if (enabledText != "TRUE" && enabledText != "FALSE") {
        unreadable =
            LineOf(element) + ": \"Enabled\" is " + Quoted(enabled) + ", neither TRUE nor FALSE";
        return false;
    }
    // The name goes through ValidUtf8, as does every element text below.
    rule = MonitorRule(ValidUtf8(name), std::string_view(enabled) == "TRUE");
    // The first element that is unknown or not in the form the file writes: the rule is
    // kept as written, disabled, and never acts.
    std::string problem;
    const TiXmlElement* emptyProcess = nullptr;
    // Only the first problem is recorded, but the elements after it are still read into the rule.
    auto fail = [&](const TiXmlNode& node, const std::string& why) {
        if (problem.empty()) {
            problem = LineOf(node) + ": " + why;
        }
    };
    for (const TiXmlElement* node = element.FirstChildElement(); node != nullptr;
         node = node->NextSiblingElement()) {
        const std::string key = node->ValueStr();
        const std::string tag = "<" + key + ">";
        std::string text;
        bool plain = true;
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (child->ToText() != nullptr) {
                text += ValidUtf8(child->Value());
            } else if (child->ToComment() == nullptr) {
                plain = false;
            }
        }
        if (!plain) {
            fail(*node, tag + " holds elements instead of text");
            continue;
        }
        if (key == "Action") {
            bool known = false;
            for (const auto& [action, actionName] : kActionNames) {
                // Matching is exact and case-sensitive. Matches are OR-ed together, so a repeated
                // Action does no harm.
                if (text == actionName) {
                    rule.Actions |= action;
                    known = true;
                }
            }
            if (!known) {
                fail(*node, tag + " " + Quoted(text) + " is not an action");
            }
        } else if (key == "State") {
            // Any case, and "N/A" for the state of a connection that has gone.
            const std::string state = Upper(text);
            const int32_t number = StateFromText(state);
            // StateFromText giving 0 counts as unknown text, except for "N/A", whose number is
            // stored as it comes.
            if (number == 0 && state != "N/A") {
                fail(*node, tag + " " + Quoted(text) + " is not a TCP state");
            } else {
                rule.State.Set(number);
            }
        } else if (key == "Proto") {
            // Empty for any protocol.
            const std::string p = Upper(text);
            if (p != "TCP" && p != "UDP" && !p.empty()) {
                fail(*node, tag + " " + Quoted(text) + " is neither TCP nor UDP");
            } else {
                rule.Proto.Set(p == "TCP" ? 2 : p == "UDP" ? 1 : 0);
            }
        } else if (key == "LocalAddr" || key == "RemoteAddr") {
            IpAddress address;
            // An address with a '%' suffix, such as an IPv6 scope, is refused before ParseAddress
            // sees it.
            if (text.find('%') != std::string::npos || !ParseAddress(text, address)) {
                fail(*node, tag + " " + Quoted(text) + " is not a numeric IP address");
            } else {
                (key == "LocalAddr" ? rule.LocalAddr : rule.RemoteAddr).Set(address);
            }
        } else if (key == "LocalPort" || key == "RemotePort") {
            uint32_t port = 0;
            if (!ExactNumber(text, 65535, port)) {
                fail(*node, tag + " " + Quoted(text) + " is not a port number (0 to 65535)");
            } else {
                (key == "LocalPort" ? rule.LocalPort : rule.RemotePort)
                    .Set(HostPortToNet(static_cast<uint16_t>(port)));
            }
        } else if (key == "Process") {
            rule.Process.Set(text);
            // When Process is repeated the last one wins, and a later non-empty Process clears the
            // mark left by an empty one.
            emptyProcess = text.empty() ? node : nullptr;
        } else if (key == "Hostname") {
            rule.Hostname.Set(text);
        } else if (key == "Country") {
            rule.Country.Set(text);
        } else if (key == "Unit") {
            rule.Unit.Set(text);
        } else if (key == "Organisation") {
            rule.Organisation.Set(text);
        } else if (key == "Message") {
            // A repeated Message, Command or CommandParams overwrites the earlier one.
            rule.Message = text;
        } else if (key == "Command") {
            rule.Command = text;
        } else if (key == "CommandParams") {
            rule.CommandParams = text;
        } else if (key == "CommandWindow" || key == "Bold") {
            const std::string value = Upper(text);
            if (value != "TRUE" && value != "FALSE") {
                fail(*node, tag + " " + Quoted(text) + " is neither TRUE nor FALSE");
            } else {
                (key == "Bold" ? rule.Bold : rule.CommandWindow) = value == "TRUE";
            }
        } else if (key == "TextColor" || key == "BackColor") {
            uint32_t color = 0;
            if (!ParseColor(text, color)) {
                fail(*node,
                     tag + " " + Quoted(text) + " is not a colour (red,green,blue, each 0 to 255)");
            } else {
                (key == "TextColor" ? rule.TextColor : rule.BackColor).Set(color);
            }
        } else {
            // An unknown element is not fatal: it only gives the rule a Problem and keeps it
            // disabled.
            fail(*node, "unknown element " + tag);
        }
    }
    // An empty process text is contained in every name: on a rule that closes or ends
    // processes that is never what was meant.
    if (emptyProcess != nullptr &&
        (rule.Has(MonitorRule::kClose) || rule.Has(MonitorRule::kTerminate))) {
        fail(*emptyProcess,
             "<Process> is empty, which matches every process, on a rule that closes "
             "connections or ends processes");
    }
    // With a problem the rule is disabled and its element printed with the same indent and line
    // break Save uses, so AppendRule can write it back unchanged. The result is still true.
    if (!problem.empty()) {
        rule.Problem = problem;
        rule.Enabled = false;
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\n");
        element.Accept(&printer);
        rule.KeptXml = printer.Str();
    }
    return true;
}

// The problems found by the last LoadRules replace the earlier ones.
void CXmlDatabase::LoadRules(ConnectionManager& manager) {
    ruleProblems_.clear();
    const TiXmlElement* section = Section(*document_);
    if (section == nullptr) {
        return;
    }
    for (const TiXmlElement* element = section->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        auto rule = std::make_unique<MonitorRule>();
        // A rule whose attributes cannot be read would already have emptied the document in
        // ParseText, so skipping it here loses nothing that would be saved.
        if (ReadRule(*element, *rule)) {
            if (!rule->Problem.empty()) {
                ruleProblems_.push_back("rule \"" + rule->Name + "\" (" + rule->Problem +
                                        "): it is kept as written and disabled");
            }
            // Ownership of the rule passes to the manager.
            manager.AddRule(std::move(rule));
        }
    }
}

std::string CXmlDatabase::RulesXml(const std::vector<const MonitorRule*>& rules) {
    // The fresh document holds only the section, with no root. Save copies the section's children
    // under the root it keeps.
    TiXmlDocument fresh;
    auto* section = new TiXmlElement(kSection);
    fresh.LinkEndChild(section);
    int id = 1;
    for (const MonitorRule* rule : rules) {
        AppendRule(*section, *rule, id++);
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    fresh.Accept(&printer);
    return printer.Str();
}

void CXmlDatabase::StoreRules(ConnectionManager& manager) {
    std::vector<const MonitorRule*> rules;
    // The manager's iteration order becomes the order in the file and the order of the Ids.
    for (const MonitorRule* r = manager.FirstRule(); r != nullptr; r = manager.NextRule()) {
        rules.push_back(r);
    }
    rulesText_ = RulesXml(rules);
}

bool CXmlDatabase::Save() {
    // Nothing is written while the file is damaged, so the damaged bytes on disk stay as they are.
    if (damaged_) {
        // error_ still says what is wrong with the file.
        return false;
    }
    error_.clear();
    if (path_.empty()) {
        error_ = "no rule file was opened";
        return false;
    }
    TiXmlElement* root = document_->FirstChildElement(kRoot);
    if (root == nullptr) {
        // A document without a root, such as one from a missing file, gets one here.
        root = static_cast<TiXmlElement*>(document_->LinkEndChild(new TiXmlElement(kRoot)));
    }
    // Clear removes every child of the root, so every section is rebuilt from rulesText_ alone.
    // SetAttribute then replaces Version.
    root->Clear();
    root->SetAttribute("Version", ProductInfo::version);
    auto* section = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(kSection)));
    TiXmlDocument printed;
    // An empty rulesText_ parses to no section, which leaves the new section empty.
    printed.Parse(rulesText_.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (const TiXmlElement* source = printed.FirstChildElement(kSection)) {
        for (const TiXmlNode* n = source->FirstChild(); n != nullptr; n = n->NextSibling()) {
            // InsertEndChild copies each node, because printed is destroyed when Save returns.
            section->InsertEndChild(*n);
        }
    }

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document_->Accept(&printer);
    // The BOM is written only if the file that was read began with one.
    std::string bytes = bom_ ? "\xEF\xBB\xBF" : "";
    bytes += printer.Str();
    // The file as it was stays beside it as "<file>.bak", so that a slip (every rule
    // deleted) can be undone. A save that changes nothing leaves both alone: the save at
    // exit must not replace the backup of the last real change with its own result.
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string previous;
    if (fs::is_regular_file(platform::PathFromUtf8(path_), ec) &&
        ReadAtMost(path_, kMaxFileSize + 1, previous)) {
        if (previous == bytes) {
            // Identical bytes return success without touching the file or the backup.
            return true;
        }
        // Best effort: the rules the user just changed matter more than the copy.
        platform::ReplaceFile(BackupPath(), previous);
    }
    // ReplaceFile returns 0 on success. Any other value is turned into text for Error(), and the
    // target is left as it was.
    if (const int error = platform::ReplaceFile(path_, bytes); error != 0) {
        error_ = platform::ErrorText(error);
        return false;
    }
    return true;
}
