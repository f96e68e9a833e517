#pragma once

#include <string>

namespace platform {

// Starting a program when the user logs on.
class IAutostart {
public:
    virtual ~IAutostart() = default;

    // Removes the start-at-logon entry; a missing entry is not an error.
    virtual void Remove() = 0;

    // Makes the program at executablePath start at logon under the display name;
    // false when the entry cannot be written.
    virtual bool Add(const std::string& name, const std::string& executablePath) = 0;

    // True while an entry exists.
    virtual bool IsRegistered() = 0;
};

// The system's start-at-logon mechanism (on Linux an XDG autostart entry).
IAutostart& SystemAutostart();

}  // namespace platform
