#pragma once

#include <future>
#include <memory>
#include <thread>

class AsnDatabase;
class CountryDatabase;
class CQuorResolver;

// Loads the country files of the program folder into `db`; false when
// "Countries.dat" cannot be opened (then nothing else is loaded).
bool LoadCountries(CountryDatabase& db);
// Loads the AS data of the program folder into `db`; without it, no AS is known.
void LoadAsns(AsnDatabase& db);
// Reports a missing "Countries.dat" on standard error.
void ReportMissingCountries();

// The country files and the AS data, loaded on a thread of their own so that a command can still
// react to a signal meanwhile.
class CliCountries {
public:
    CliCountries();
    // Leaves a load still under way to end with the process.
    ~CliCountries();
    CliCountries(const CliCountries&) = delete;
    CliCountries& operator=(const CliCountries&) = delete;

    // True once the files are loaded (or found missing).
    bool Ready();
    // The database, once loaded: waits for the load, and says once on standard error
    // when the files are missing (the database is then empty).
    const CountryDatabase& Get();
    // The AS data, once loaded (after Get).
    const AsnDatabase& Asns();

private:
    std::shared_ptr<CountryDatabase> countries_;
    std::shared_ptr<AsnDatabase> asns_;
    std::shared_future<bool> loaded_;
    std::thread loader_;
    bool reported_ = false;
};

// The program's resolver for the life of one command. At the end it is stopped without
// waiting for a lookup still blocked in the system: that one ends with the process.
class CliResolver {
public:
    CliResolver();
    ~CliResolver();
    CliResolver(const CliResolver&) = delete;
    CliResolver& operator=(const CliResolver&) = delete;

    CQuorResolver& Get();
};
