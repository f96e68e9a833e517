#pragma once

#include <string>

// Why a check ended without an answer to hand over.
enum class VersionCheckFailure {
    kNoAnswer,       // no connection, or the server sent nothing before the deadline
    kNotUnderstood,  // the server sent something, but no answer document
};

// Receives the answer of an update check, on the checker's thread.
class IVersionListener {
public:
    virtual ~IVersionListener() = default;
    // The answer from its XML declaration to the end of what was received.
    virtual void OnVersionAnswer(const std::string& answer) = 0;
    // The check ended without an answer.
    virtual void OnVersionCheckFailed(VersionCheckFailure /*why*/) {}
};
