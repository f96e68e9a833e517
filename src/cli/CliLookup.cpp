#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "core/app/JsonLine.h"
#include "core/engine/EndpointText.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CountryDatabase.h"

// lookup: the country, autonomous system and host name of each address given, one
// tab-separated line per address: the address as given, code, name, AS number,
// organisation, host name. Empty fields stay empty; an address that does not parse gets
// "invalid address" as its second field and makes the exit status 1. With --json, one
// object per address: address, country, country_name, asn (null when none), org, host
// (without --no-resolve), or address and error.
int RunLookup(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--no-resolve", "--json"}, {}, error)) {
        return UsageError(error);
    }
    if (options.Positional().empty()) {
        return UsageError("lookup needs at least one address");
    }
    const bool resolve = !options.Has("--no-resolve");
    const bool json = options.Has("--json");
    CountryDatabase& countries = CountryDatabase::Instance();
    if (!LoadCountries(countries)) {
        ReportMissingCountries();
    }
    AsnDatabase& asns = AsnDatabase::Instance();
    LoadAsns(asns);
    CQuorHostCache& cache = CQuorHostCache::Instance();

    int status = 0;
    for (const std::string& text : options.Positional()) {
        IpAddress address;
        if (!ParseAddress(text, address)) {
            WriteLine(json ? JsonLine().Add("address", text).Add("error", "invalid address").Text()
                           : text + "\tinvalid address");
            status = 1;
            continue;
        }
        const std::string code = countries.CountryCode(address);
        const std::string* name = countries.CountryName(code);
        const AsnDatabase::Answer as = asns.Find(address);
        std::string host;
        // A failed lookup leaves the field empty rather than repeating the address.
        if (resolve && !cache.ResolveName(address, host)) {
            host.clear();
        }
        if (json) {
            JsonLine line;
            line.Add("address", text)
                .Add("country", code)
                .Add("country_name", name ? *name : std::string());
            AddAsnFields(line, as.asn, as.org);
            if (resolve) {
                line.Add("host", host);
            }
            WriteLine(line.Text());
            continue;
        }
        std::string line = text + "\t" + code + "\t" + (name ? *name : std::string()) + "\t" +
                           (as.asn == 0 ? std::string() : std::to_string(as.asn)) + "\t" +
                           std::string(as.org);
        if (resolve) {
            line += "\t" + host;
        }
        WriteLine(line);
    }
    return status;
}
