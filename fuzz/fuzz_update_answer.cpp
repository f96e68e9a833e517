#include <string>

#include "core/update/UpdateAnswer.h"

// Whatever a server answers, reading it ends, and an offer it gives formats.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto offer = ParseUpdateAnswer(std::string(reinterpret_cast<const char*>(data), size));
    if (offer) {
        FormatChanges(offer->changes);
        IsNewerBuild(offer->build, "3.1.0");
    }
    return 0;
}
