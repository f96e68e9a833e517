#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/IpAddress.h"
#include "core/resolve/IResolveListener.h"

class ConnectionEntry;
class CountryDatabase;

// Loads the country files of the program folder into `db`; false when
// "Countries.dat" cannot be opened (then nothing else is loaded).
bool LoadCountries(CountryDatabase& db);
// Reports a missing "Countries.dat" on standard error.
void ReportMissingCountries();

// Countries and host names of connections for the console commands, found the way the
// program finds them: the country at once from the database, the host name from the
// cache or, for an address not yet named, through a request to the resolver thread.
// The country files load on a thread of their own, so a command can still react to a
// signal meanwhile.
class CliNames : public IResolveListener {
public:
    // With resolve off no host name is looked up (no resolver thread, nothing to wait
    // for); countries are still filled in.
    explicit CliNames(bool resolve = true);
    // Stops the resolver without waiting for a lookup still under way, and leaves a
    // load still under way to end with the process.
    ~CliNames() override;

    // True once the country files are loaded; Fill waits for that.
    bool Ready();

    // Sets the country of a new entry and its host name when the cache has one;
    // otherwise asks the resolver. Entries without a remote side (listening, UDP) get
    // nothing.
    void Fill(ConnectionEntry& entry);
    // Fills in the host name of an entry whose name has arrived since Fill; true when
    // it did.
    static bool NameLate(ConnectionEntry& entry);
    // Waits until every name asked for has arrived, at most `limit`.
    void WaitForNames(std::chrono::milliseconds limit);
    // The addresses named since the last call, in arrival order.
    std::vector<IpAddress> TakeResolved();
    // The cached (display-safe) name of an address, "" when it has none yet.
    static std::string CachedName(const IpAddress& address);

    void OnHostResolved(const IpAddress& address) override;

private:
    const CountryDatabase& Countries();

    std::shared_ptr<CountryDatabase> countries_;
    std::shared_future<bool> loaded_;
    std::thread loader_;
    bool resolve_ = true;
    bool reported_ = false;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::vector<uint8_t>> waiting_;
    std::vector<IpAddress> resolved_;
};
