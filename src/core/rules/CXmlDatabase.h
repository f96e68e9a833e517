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
// and Save refuses to replace it until ConfirmOverwrite. Texts that are not UTF-8 have
// their broken bytes replaced. Writing goes to a temporary file beside the target that
// is renamed over it once complete, so a crash or a full disk never leaves half a file;
// the file it replaces is kept as "<file>.bak".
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
    // Reads one rule element; false when it lacks the "Name" or "Enabled" attribute.
    static bool ReadRule(const TiXmlElement& element, MonitorRule& rule);
    // Parses document text the bounded way Open does.
    void ParseText(std::string text);

private:
    void SetDamaged(const std::string& why);
    void KeepDamagedCopy();

    std::string path_;
    std::unique_ptr<TiXmlDocument> document_;
    std::string rulesText_;
    std::string error_;
    std::string damagedCopy_;
    bool damaged_ = false;
    bool bom_ = false;  // the file read began with a UTF-8 byte-order mark
};
