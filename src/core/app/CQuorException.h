#pragma once

#include <cstdint>
#include <string>

// The program's exception: either a system error code or a message to show.
class CQuorException {
public:
    CQuorException(std::string message, bool flag) : message_(std::move(message)), flag_(flag) {}
    explicit CQuorException(int32_t code) : code_(code) {}
    CQuorException(const CQuorException&) = default;
    CQuorException& operator=(const CQuorException&) = default;
    virtual ~CQuorException() = default;

    virtual std::string Message() const { return message_; }
    virtual int32_t Code() const { return code_; }
    virtual bool Flag() const { return flag_; }

private:
    int32_t code_ = 0;
    std::string message_;
    bool flag_ = false;
};
