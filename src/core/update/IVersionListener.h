#pragma once

#include <string>

// Receives the answer of an update check, on the checker's thread.
class IVersionListener {
public:
    virtual ~IVersionListener() = default;
    // The answer from its XML declaration to the end of what was received.
    virtual void OnVersionAnswer(const std::string& answer) = 0;
    // The check ended without an answer (no connection, no XML declaration).
    virtual void OnVersionCheckFailed() {}
};
