#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "core/engine/EndpointText.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CountryDatabase.h"

// lookup: the country and host name of each address given, one tab-separated line per
// address: the address as given, code, name, host name. Empty fields stay empty; an
// address that does not parse gets "invalid address" as its second field and makes the
// exit status 1.
int RunLookup(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--no-resolve"}, {}, error)) {
        return UsageError(error);
    }
    if (options.Positional().empty()) {
        return UsageError("lookup needs at least one address");
    }
    const bool resolve = !options.Has("--no-resolve");
    CountryDatabase& countries = CountryDatabase::Instance();
    if (!LoadCountries(countries)) {
        ReportMissingCountries();
    }
    CQuorHostCache& cache = CQuorHostCache::Instance();

    int status = 0;
    for (const std::string& text : options.Positional()) {
        IpAddress address;
        if (!ParseAddress(text, address)) {
            WriteLine(text + "\tinvalid address");
            status = 1;
            continue;
        }
        const std::string code = countries.CountryCode(address);
        const std::string* name = countries.CountryName(code);
        std::string host;
        // A failed lookup leaves the field empty rather than repeating the address.
        if (resolve && !cache.ResolveName(address, host)) {
            host.clear();
        }
        std::string line = text + "\t" + code + "\t" + (name ? *name : std::string());
        if (resolve) {
            line += "\t" + host;
        }
        WriteLine(line);
    }
    return status;
}
