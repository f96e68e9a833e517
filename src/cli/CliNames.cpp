#include "cli/CliNames.h"

#include <cstdio>

#include "core/app/AppPaths.h"
#include "core/app/CQuorException.h"
#include "core/engine/ConnectionEntry.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CQuorResolver.h"
#include "core/resolve/CountryDatabase.h"

namespace {

// How long the resolver may take to notice the stop when the command ends; a lookup
// still blocked then is left behind and ends with the process.
constexpr std::chrono::milliseconds kShutdownWait{200};

std::vector<uint8_t> Key(const IpAddress& a) {
    std::vector<uint8_t> key(a.bytes.begin(), a.bytes.begin() + (a.IsV6() ? 16 : 4));
    key.push_back(static_cast<uint8_t>(a.IsV6()));
    return key;
}

bool HasRemoteSide(const ConnectionEntry& entry) {
    return entry.IsTcp() && entry.state != platform::kStateListen && !entry.remoteAddr.IsAny();
}

}  // namespace

namespace {

bool LoadFrom(CountryDatabase& db, const std::string& folder) {
    try {
        db.LoadCountryCodes(folder + "Countries.dat");
    } catch (const CQuorException&) {
        return false;
    }
    db.LoadIpv4Ranges(folder + "GeoBase.dat");
    db.LoadIpv6Prefixes(folder + "GeoBase6.dat");
    return true;
}

}  // namespace

bool LoadCountries(CountryDatabase& db) {
    return LoadFrom(db, AppPaths::Instance().ProgramFolder());
}

void ReportMissingCountries() {
    // Fixed text: the console program must be able to say this when no language file
    // can be read either.
    std::fprintf(stderr,
                 "reri-vistrel-cli: Cannot open the country code file Countries.dat. "
                 "Countries are not shown.\n");
}

CliNames::CliNames(bool resolve)
    : countries_(std::make_shared<CountryDatabase>()), resolve_(resolve) {
    // The thread owns what it touches (the database, the folder text), so it can be
    // left running when the command ends first.
    std::packaged_task<bool()> load(
        [db = countries_, folder = AppPaths::Instance().ProgramFolder()] {
            return LoadFrom(*db, folder);
        });
    loaded_ = load.get_future().share();
    loader_ = std::thread(std::move(load));
    if (!resolve_) {
        return;
    }

    CQuorResolver& resolver = CQuorResolver::Instance();
    resolver.AddListener(this);
    try {
        resolver.Start();
    } catch (const CQuorException& e) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot start the resolver thread (error %d)\n",
                     e.Code());
    }
}

CliNames::~CliNames() {
    if (resolve_) {
        CQuorResolver::Instance().RemoveListener(this);
        CQuorResolver::Instance().Shutdown(kShutdownWait);
    }
    if (Ready()) {
        loader_.join();
    } else {
        loader_.detach();
    }
}

bool CliNames::Ready() {
    return loaded_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const CountryDatabase& CliNames::Countries() {
    if (!reported_) {
        reported_ = true;
        if (!loaded_.get()) {
            ReportMissingCountries();
        }
    }
    return *countries_;
}

std::string CliNames::CachedName(const IpAddress& address) {
    CQuorHostCache& cache = CQuorHostCache::Instance();
    Quor::CSingleLock lock(cache);
    return cache.Lookup(address);
}

void CliNames::Fill(ConnectionEntry& entry) {
    if (!HasRemoteSide(entry)) {
        return;
    }
    const CountryDatabase& countries = Countries();
    if (countries.IsLoaded()) {
        entry.countryCode = countries.CountryCode(entry.remoteAddr);
        const std::string* name = countries.CountryName(entry.countryCode);
        entry.countryName = name ? *name : std::string();
    }
    if (!resolve_) {
        return;
    }
    entry.hostName = CachedName(entry.remoteAddr);
    if (entry.hostName.empty()) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            waiting_.insert(Key(entry.remoteAddr));
        }
        CQuorResolver::Instance().Request(entry.remoteAddr);
    }
}

bool CliNames::NameLate(ConnectionEntry& entry) {
    if (!entry.hostName.empty() || !HasRemoteSide(entry)) {
        return false;
    }
    entry.hostName = CachedName(entry.remoteAddr);
    return !entry.hostName.empty();
}

void CliNames::OnHostResolved(const IpAddress& address) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        waiting_.erase(Key(address));
        resolved_.push_back(address);
    }
    arrived_.notify_all();
}

void CliNames::WaitForNames(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, limit, [this] { return waiting_.empty(); });
}

std::vector<IpAddress> CliNames::TakeResolved() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<IpAddress> out;
    out.swap(resolved_);
    return out;
}
