/*
 * Gives the country lookup its address, as address.Unmapped() returns it.
 */
#include "core/resolve/CountryLookupAddress.h"

IpAddress CountryLookupAddress(const IpAddress& address) {
    return address.Unmapped();
}
