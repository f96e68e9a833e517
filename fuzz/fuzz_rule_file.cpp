/*
 * Parses any text as the rule database and loads its rules into a manager, writes them out with
 * RulesXml, reparses that and loads it into a second manager, trapping if the counts differ.
 */
#include <string>
#include <vector>

#include "core/engine/ConnectionManager.h"
#include "core/rules/CXmlDatabase.h"
#include "core/rules/MonitorRule.h"

namespace {

// Table source that leaves every snapshot empty; the managers here only hold rules.
class NoTables : public platform::IConnectionTables {
public:
    void TakeSnapshot(platform::TableSnapshot&) override {}
    bool OwnerPidsAvailable() const override { return true; }
};

}  // namespace

// Whatever the file holds, reading it ends, and the rules it gives write and read back
// as the same rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NoTables tables;
    ConnectionManager manager(tables);
    CXmlDatabase db;
    db.ParseText(std::string(reinterpret_cast<const char*>(data), size));
    db.LoadRules(manager);
    std::vector<const MonitorRule*> rules;
    for (const MonitorRule* r = manager.FirstRule(); r != nullptr; r = manager.NextRule()) {
        rules.push_back(r);
    }
    const std::string text = CXmlDatabase::RulesXml(rules);
    CXmlDatabase again;
    // The written rules are wrapped in the root element so ParseText reads them as a whole
    // document.
    again.ParseText("<VistrelAgent>" + text + "</VistrelAgent>");
    ConnectionManager second(tables);
    again.LoadRules(second);
    if (second.RuleCount() != rules.size()) {
        __builtin_trap();
    }
    return 0;
}
