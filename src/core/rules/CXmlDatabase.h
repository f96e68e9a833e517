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
// Reading is bounded: only the first kMaxFileSize bytes are read, elements nested deeper
// than kMaxDepth end the document there, and texts that are not UTF-8 have their broken
// bytes replaced; a hostile file costs rules, never the program. Writing goes to a
// temporary file beside the target that is renamed over it once complete, so a crash or
// a full disk never leaves half a file.
class CXmlDatabase : public IDatabase {
public:
    static constexpr size_t kMaxFileSize = 8u << 20;
    static constexpr int kMaxDepth = 32;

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

    const std::string& Path() const { return path_; }
    // The XML text of the rules section made by the last StoreRules.
    const std::string& RulesText() const { return rulesText_; }
    // Why the last Save failed; empty after a success.
    const std::string& Error() const { return error_; }

    // The rules section holding `rules` as XML text.
    static std::string RulesXml(const std::vector<const MonitorRule*>& rules);
    // Reads one rule element; false when it lacks the "Name" or "Enabled" attribute.
    static bool ReadRule(const TiXmlElement& element, MonitorRule& rule);
    // Parses document text the bounded way Open does.
    void ParseText(std::string text);

private:

    std::string path_;
    std::unique_ptr<TiXmlDocument> document_;
    std::string rulesText_;
    std::string error_;
    bool bom_ = false;  // the file read began with a UTF-8 byte-order mark
};

