#include "cli/CliNames.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/app/AppPaths.h"
#include "core/app/CQuorException.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CQuorResolver.h"
#include "core/resolve/CountryDatabase.h"

namespace {

// How long the resolver may take to notice the stop when the command ends; a lookup
// still blocked then is left behind and ends with the process.
constexpr std::chrono::milliseconds kShutdownWait{200};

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

void LoadAsns(AsnDatabase& db) {
    db.Load(AppPaths::Instance().ProgramFolder() + "AsnBase.dat");
}

void ReportMissingCountries() {
    // Fixed text: the console program must be able to say this when no language file
    // can be read either.
    std::fprintf(stderr,
                 "reri-vistrel-cli: Cannot open the country code file Countries.dat. "
                 "Countries are not shown.\n");
}

CliCountries::CliCountries()
    : countries_(std::make_shared<CountryDatabase>()), asns_(std::make_shared<AsnDatabase>()) {
    // The thread owns what it touches (the databases, the folder text), so it can be
    // left running when the command ends first.
    std::packaged_task<bool()> load(
        [db = countries_, asns = asns_, folder = AppPaths::Instance().ProgramFolder()] {
            asns->Load(folder + "AsnBase.dat");
            return LoadFrom(*db, folder);
        });
    loaded_ = load.get_future().share();
    loader_ = std::thread(std::move(load));
}

CliCountries::~CliCountries() {
    if (Ready()) {
        loader_.join();
    } else {
        loader_.detach();
    }
}

bool CliCountries::Ready() {
    return loaded_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const CountryDatabase& CliCountries::Get() {
    if (!reported_) {
        reported_ = true;
        if (!loaded_.get()) {
            ReportMissingCountries();
        }
    }
    return *countries_;
}

const AsnDatabase& CliCountries::Asns() {
    Get();
    return *asns_;
}

CliResolver::CliResolver() {
    try {
        CQuorResolver::Instance().Start();
    } catch (const CQuorException& e) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot start the resolver thread (error %d)\n",
                     e.Code());
    }
}

CliResolver::~CliResolver() {
    CQuorResolver::Instance().Shutdown(kShutdownWait);
}

CQuorResolver& CliResolver::Get() {
    return CQuorResolver::Instance();
}
