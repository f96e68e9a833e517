#pragma once

#include <string>

class ConnectionManager;

// Where the monitor rules are kept between runs.
class IDatabase {
public:
    virtual ~IDatabase() = default;

    // Remembers the path and reads the stored document; a missing or broken file gives
    // what could be read (nothing at worst) and no error.
    virtual void Open(const std::string& path) = 0;
    // Writes the document with the rules of the last StoreRules. False with Error() set
    // when the file could not be written; the file on disk is then left as it was.
    virtual bool Save() = 0;
    // Adds the stored rules to the manager's collection.
    virtual void LoadRules(ConnectionManager& manager) = 0;
    // Takes the manager's rules as the ones the next Save writes.
    virtual void StoreRules(ConnectionManager& manager) = 0;
};
