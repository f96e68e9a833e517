#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The program's own exception: either a system error code or a message text to show.
// Thrown by value, caught by reference; the user-interface code shows Message().
class CQuorException : public std::exception {
public:
    // Carries a message (code 0).
    CQuorException(const std::string& message, bool flag);
    // Carries a system error code (empty message, flag false).
    explicit CQuorException(int32_t code);
    CQuorException(const CQuorException& other) = default;
    CQuorException& operator=(const CQuorException& other) = default;
    ~CQuorException() override = default;

    virtual std::string Message() const { return message; }
    virtual int32_t Code() const { return code; }
    virtual bool Flag() const { return flag; }

    // The message, or the system's description of the code when there is no message.
    const char* what() const noexcept override { return whatText.c_str(); }

private:
    int32_t code = 0;
    std::string message;
    bool flag = false;
    std::string whatText;
};
