/*
 * Registers the program to start at logon by writing a string value under the current user's Run
 * key. SystemAutostart hands out one shared object, created on first use. The value name that Add
 * sets is the one Remove and IsRegistered use afterwards.
 */
#include <windows.h>

#include "platform/Autostart.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value of the current user, named after the program.
class RunValueAutostart final : public IAutostart {
public:
    void Remove() override {
        if (!name_.empty()) {
            // The result is ignored, so removing a value that is already gone is silent.
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str());
        }
    }

    bool Add(const std::string& name, const std::string& executablePath) override {
        name_ = win::Wide(name);
        // Quoted, so that a path with spaces stays one program.
        const std::wstring command = L"\"" + win::Wide(executablePath) + L"\"";
        // The byte count includes the terminating null, as REG_SZ data requires.
        return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), REG_SZ, command.c_str(),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }

    bool IsRegistered() override {
        return !name_.empty() &&
               RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), RRF_RT_REG_SZ, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
    }

private:
    // The value name used until Add sets another.
    std::wstring name_ = L"Reri Vistrel";
};

}  // namespace

IAutostart& SystemAutostart() {
    static RunValueAutostart autostart;
    return autostart;
}

}  // namespace platform
