/*
 * Builds the what() text once at construction: either the message itself, or "system error N: "
 * followed by the system category's description.
 */
#include "core/app/CQuorException.h"

#include <system_error>

CQuorException::CQuorException(const std::string& message_, bool flag_)
    : message(message_), flag(flag_), whatText(message_) {}

CQuorException::CQuorException(int32_t code_)
    : code(code_),
      whatText("system error " + std::to_string(code_) + ": " +
               std::system_category().message(code_)) {}
