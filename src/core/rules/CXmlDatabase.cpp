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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal number read the way atoi reads it (leading blanks, a sign, digits up to the
// first other character, 0 without digits), kept to its low 16 bits so that absurd
// values wrap instead of overflowing.
uint16_t Low16(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFFu;
    }
    return static_cast<uint16_t>(negative ? (0x10000u - value) & 0xFFFFu : value);
}

// Reads up to `limit` bytes of the file; false when it cannot be opened.
bool ReadAtMost(const std::string& path, size_t limit, std::string& out) {
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return false;
    }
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

bool IsTrueNoCase(const std::string& text) {
    return Upper(text) == "TRUE";
}

// "r,g,b" into RGB with red in the lowest byte; missing parts are 0.
uint32_t ParseColor(std::string_view text) {
    uint32_t parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        parts[i] = Low16(text.substr(pos)) & 0xFFu;
        const size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

std::string ColorText(uint32_t color) {
    return std::to_string(color & 0xFF) + "," + std::to_string((color >> 8) & 0xFF) + "," +
           std::to_string((color >> 16) & 0xFF);
}

void AddTextElement(TiXmlElement& parent, const char* name, const std::string& text) {
    auto element = std::make_unique<TiXmlElement>(name);
    element->LinkEndChild(new TiXmlText(text));
    parent.LinkEndChild(element.release());
}

void AppendRule(TiXmlElement& section, const MonitorRule& rule, int id) {
    auto element = std::make_unique<TiXmlElement>("Rule");
    element->SetAttribute("Id", id);
    element->SetAttribute("Name", rule.Name);
    element->SetAttribute("Enabled", rule.Enabled ? "TRUE" : "FALSE");
    for (const auto& [action, name] : kActionNames) {
        if (rule.Has(action) && !(action == MonitorRule::kSelect && !rule.Selects())) {
            AddTextElement(*element, "Action", name);
        }
    }
    if (rule.Proto.present) {
        const int32_t p = rule.Proto.value;
        AddTextElement(*element, "Proto", p == 2 ? "TCP" : p == 1 ? "UDP" : "");
    }
    if (rule.State.present) {
        AddTextElement(*element, "State", std::string(StateText(rule.State.value)));
    }
    if (rule.LocalAddr.present) {
        AddTextElement(*element, "LocalAddr", AddressText(rule.LocalAddr.value));
    }
    if (rule.LocalPort.present) {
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
    if (rule.Bold) {
        AddTextElement(*element, "Bold", "TRUE");
    }
    if (!rule.Message.empty()) {
        AddTextElement(*element, "Message", rule.Message);
    }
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
    if (!first || !second) {
        return false;
    }
    using It = std::istreambuf_iterator<char>;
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
    path_ = path;
    damagedCopy_.clear();
    platform::RemoveStaleTemporaries(path);
    std::error_code ec;
    const fs::file_status status = fs::status(platform::PathFromUtf8(path), ec);
    if (!fs::exists(status)) {
        ParseText(std::string());
        return;
    }
    // A FIFO or a device would block the read or never end.
    if (!fs::is_regular_file(status)) {
        ParseText(std::string());
        SetDamaged("it is not a regular file");
        return;
    }
    std::string text;
    if (!ReadAtMost(path, kMaxFileSize + 1, text)) {
        ParseText(std::string());
        SetDamaged("it cannot be read");
        return;
    }
    if (text.size() > kMaxFileSize) {
        ParseText(std::string());
        SetDamaged("it is larger than " + std::to_string(kMaxFileSize >> 20) + " MB");
    } else {
        ParseText(std::move(text));
    }
    if (damaged_) {
        KeepDamagedCopy();
    }
}

void CXmlDatabase::ParseText(std::string text) {
    // Line ends as the parser's own file reader leaves them.
    std::string normal;
    normal.reserve(text.size());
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
    bom_ = normal.compare(0, 3, "\xEF\xBB\xBF") == 0;
    damaged_ = false;
    error_.clear();
    document_ = std::make_unique<TiXmlDocument>();
    if (const auto problem = ParseUntrustedXml(normal, *document_, kMaxDepth)) {
        // What the parser built before the error is not used: a rule that lost a
        // condition to a typo would act on far more connections than it was meant to.
        document_ = std::make_unique<TiXmlDocument>();
        SetDamaged(problem->Text());
    }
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
        if (fs::exists(fs::symlink_status(platform::PathFromUtf8(copy), ec))) {
            if (SameContent(copy, path_)) {
                damagedCopy_ = copy;
                return;
            }
            continue;
        }
        if (fs::copy_file(platform::PathFromUtf8(path_), platform::PathFromUtf8(copy),
                          fs::copy_options::none, ec)) {
            damagedCopy_ = copy;
        }
        return;
    }
}

void CXmlDatabase::ConfirmOverwrite() {
    damaged_ = false;
}

bool CXmlDatabase::ReadRule(const TiXmlElement& element, MonitorRule& rule) {
    const char* name = element.Attribute("Name");
    const char* enabled = element.Attribute("Enabled");
    if (name == nullptr || enabled == nullptr) {
        return false;
    }
    rule = MonitorRule(ValidUtf8(name), std::string_view(enabled) == "TRUE");
    for (const TiXmlNode* node = element.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        const std::string key = node->ValueStr();
        if (key.empty()) {
            continue;
        }
        std::string text;
        if (node->ToElement() != nullptr && node->FirstChild() != nullptr &&
            node->FirstChild()->ToText() != nullptr) {
            text = ValidUtf8(node->FirstChild()->Value());
        }
        if (key == "Action") {
            for (const auto& [action, actionName] : kActionNames) {
                if (text == actionName) {
                    rule.Actions |= action;
                }
            }
        } else if (key == "State") {
            rule.State.Set(StateFromText(Upper(text)));
        } else if (key == "Proto") {
            const std::string p = Upper(text);
            rule.Proto.Set(p == "TCP" ? 2 : p == "UDP" ? 1 : 0);
        } else if (key == "LocalAddr" || key == "RemoteAddr") {
            IpAddress address;
            if (!ParseAddress(text, address)) {
                address = IpAddress();
            }
            (key == "LocalAddr" ? rule.LocalAddr : rule.RemoteAddr).Set(address);
        } else if (key == "LocalPort" || key == "RemotePort") {
            (key == "LocalPort" ? rule.LocalPort : rule.RemotePort).Set(HostPortToNet(Low16(text)));
        } else if (key == "Process") {
            rule.Process.Set(text);
        } else if (key == "Hostname") {
            rule.Hostname.Set(text);
        } else if (key == "Country") {
            rule.Country.Set(text);
        } else if (key == "Unit") {
            rule.Unit.Set(text);
        } else if (key == "Organisation") {
            rule.Organisation.Set(text);
        } else if (key == "Message") {
            rule.Message = text;
        } else if (key == "Command") {
            rule.Command = text;
        } else if (key == "CommandParams") {
            rule.CommandParams = text;
        } else if (key == "CommandWindow") {
            rule.CommandWindow = IsTrueNoCase(text);
        } else if (key == "Bold") {
            rule.Bold = IsTrueNoCase(text);
        } else if (key == "TextColor") {
            rule.TextColor.Set(ParseColor(text));
        } else if (key == "BackColor") {
            rule.BackColor.Set(ParseColor(text));
        }
    }
    return true;
}

void CXmlDatabase::LoadRules(ConnectionManager& manager) {
    const TiXmlElement* root = document_->FirstChildElement(kRoot);
    const TiXmlElement* section = root ? root->FirstChildElement(kSection) : nullptr;
    if (section == nullptr) {
        return;
    }
    for (const TiXmlElement* element = section->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        auto rule = std::make_unique<MonitorRule>();
        if (ReadRule(*element, *rule)) {
            manager.AddRule(std::move(rule));
        }
    }
}

std::string CXmlDatabase::RulesXml(const std::vector<const MonitorRule*>& rules) {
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
    for (const MonitorRule* r = manager.FirstRule(); r != nullptr; r = manager.NextRule()) {
        rules.push_back(r);
    }
    rulesText_ = RulesXml(rules);
}

bool CXmlDatabase::Save() {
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
        root = static_cast<TiXmlElement*>(document_->LinkEndChild(new TiXmlElement(kRoot)));
    }
    root->Clear();
    root->SetAttribute("Version", ProductInfo::version);
    auto* section = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(kSection)));
    TiXmlDocument printed;
    printed.Parse(rulesText_.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (const TiXmlElement* source = printed.FirstChildElement(kSection)) {
        for (const TiXmlNode* n = source->FirstChild(); n != nullptr; n = n->NextSibling()) {
            section->InsertEndChild(*n);
        }
    }

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document_->Accept(&printer);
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
            return true;
        }
        // Best effort: the rules the user just changed matter more than the copy.
        platform::ReplaceFile(BackupPath(), previous);
    }
    if (const int error = platform::ReplaceFile(path_, bytes); error != 0) {
        error_ = platform::ErrorText(error);
        return false;
    }
    return true;
}
