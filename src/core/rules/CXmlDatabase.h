#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/IDatabase.h"

class MonitorRule;
class TiXmlDocument;
class TiXmlElement;

// The rule file "Monitor.xml": a "VistrelAgent" root holding one "Vistrel" section with
// one "Rule" element per rule. The document read by Open is kept, so that what else the
// file holds (a declaration, comments, other attributes of the root) is written back.
//
// A file is used only when it parses as a whole. One that does not (a typo, a cut, elements
// nested deeper than kMaxDepth, more than kMaxFileSize bytes, not a regular file) gives no
// rules: a rule that lost a condition would act on far more connections than meant. It is
// then Damaged(): Error() names the line, a copy is kept beside it as "<file>.damaged",
// and Save refuses to replace it until ConfirmOverwrite. So does a file that is not
// UTF-8, and one with a rule element whose attributes cannot be read whole (see ReadRule). Writing
// goes to a temporary file beside the target that is renamed over it once complete, so a crash or a
// full disk never leaves half a file; the file it replaces is kept as "<file>.bak".
class CXmlDatabase : public IDatabase {
public:
    static constexpr size_t kMaxFileSize = 8u << 20;
    static constexpr int kMaxDepth = 32;
    // Copies of damaged files with different bytes: "<file>.damaged", then ".damaged.2"…
    static constexpr int kMaxDamagedCopies = 9;

    CXmlDatabase();
    ~CXmlDatabase() override;
    CXmlDatabase(const CXmlDatabase&) = delete;
    CXmlDatabase& operator=(const CXmlDatabase&) = delete;

    // The program's rule file, created on first use.
    static CXmlDatabase& Instance();

    void Open(const std::string& path) override;
    bool Save() override;
    void LoadRules(ConnectionManager& manager) override;
    void StoreRules(ConnectionManager& manager) override;
    const std::string& Error() const override { return error_; }
    bool Damaged() const override { return damaged_; }
    void ConfirmOverwrite() override;

    const std::string& Path() const override { return path_; }
    // Where each save keeps the file it replaces: "<file>.bak".
    std::string BackupPath() const { return path_ + ".bak"; }
    const std::string& DamagedCopy() const override { return damagedCopy_; }
    // The XML text of the rules section made by the last StoreRules.
    const std::string& RulesText() const { return rulesText_; }

    // The rules section holding `rules` as XML text.
    static std::string RulesXml(const std::vector<const MonitorRule*>& rules);
    // The rules that LoadRules read but could not read exactly, each as "rule "NAME" (line
    // N: why): ...": they are loaded disabled, never act, and are written back as the
    // file held them until they are edited.
    const std::vector<std::string>& RuleProblems() const override { return ruleProblems_; }

    // Reads one rule element. False, with `unreadable` saying why, when its attributes
    // cannot be read whole: "Name" or "Enabled" missing, an attribute the format does not
    // have, "Enabled" neither TRUE nor FALSE (in any case). Otherwise an unknown element
    // or a value not in the form the file writes (the case of a state, a protocol, TRUE and
    // FALSE aside; an empty Proto, "N/A") gives the rule a Problem, disabled, with its
    // element kept as KeptXml; so does an empty Process on a rule that closes or ends
    // processes.
    static bool ReadRule(const TiXmlElement& element, MonitorRule& rule, std::string& unreadable);
    static bool ReadRule(const TiXmlElement& element, MonitorRule& rule);
    // Parses document text the bounded way Open does.
    void ParseText(std::string text);

private:
    void SetDamaged(const std::string& why);
    static const TiXmlElement* Section(const TiXmlDocument& document);
    void KeepDamagedCopy();

    std::string path_;
    std::unique_ptr<TiXmlDocument> document_;
    std::string rulesText_;
    std::string error_;
    std::string damagedCopy_;
    std::vector<std::string> ruleProblems_;
    bool damaged_ = false;
    bool bom_ = false;  // the file read began with a UTF-8 byte-order mark
};
