#pragma once

#include <string>
#include <vector>

class ConnectionManager;

// Where the monitor rules are kept between runs.
class IDatabase {
public:
    virtual ~IDatabase() = default;

    // Remembers the path and reads the stored document. A missing file gives no rules and
    // no error; a file that cannot be read as a whole gives no rules either, and leaves
    // the database Damaged() with Error() saying why (with the line).
    virtual void Open(const std::string& path) = 0;
    // Writes the document with the rules of the last StoreRules. False with Error() set
    // when the file could not be written, or is Damaged(); the file on disk is then left
    // as it was.
    virtual bool Save() = 0;
    // Adds the stored rules to the manager's collection.
    virtual void LoadRules(ConnectionManager& manager) = 0;
    // Takes the manager's rules as the ones the next Save writes.
    virtual void StoreRules(ConnectionManager& manager) = 0;
    // Why the last Open found the file damaged, or why the last Save failed; empty when
    // neither did.
    virtual const std::string& Error() const = 0;
    // The file given to the last Open; empty before the first.
    virtual const std::string& Path() const = 0;
    // Where the damaged file found by the last Open was copied; empty when it was not.
    virtual const std::string& DamagedCopy() const = 0;
    // The file that Open found does not parse: it is not saved over until the user
    // agrees with ConfirmOverwrite.
    virtual bool Damaged() const = 0;
    // The rules the last LoadRules could not read exactly, one text each naming the rule,
    // its line and why; they were loaded disabled and are kept as written.
    virtual const std::vector<std::string>& RuleProblems() const = 0;
    virtual void ConfirmOverwrite() = 0;
};
