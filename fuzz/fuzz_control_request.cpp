// The privileged helper's argument check: words split at NUL bytes. Whatever it accepts
// must come out again unchanged through ToArguments, with no field outside its range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/ControlRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    ControlRequest request;
    std::string error;
    if (!ControlRequest::Parse(args, request, error)) {
        return 0;
    }
    const bool inRange = request.kind == ControlRequest::kKill
                             ? request.pid > 1 && request.startTime != 0
                             : request.localPort != 0 && request.remotePort != 0;
    ControlRequest again;
    if (!inRange || !ControlRequest::Parse(request.ToArguments(), again, error) ||
        again.ToArguments() != request.ToArguments()) {
        __builtin_trap();
    }
    return 0;
}
