#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Autostart.h"
#include "platform/ProcessPaths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Escapes for a value of type string in a desktop entry: backslash, line breaks, tabs.
std::string EscapeValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// One Exec argument, always quoted so blanks and shell characters stay literal. Inside the
// quotes ", `, $ and \ take a backslash; the value escaping then doubles every backslash,
// and a literal percent sign is written as %% so it is not taken for a field code.
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    return EscapeValue(quoted);
}

class XdgAutostart : public IAutostart {
public:
    void Remove() override {
        const std::string path = EntryPath();
        if (path.empty()) {
            return;
        }
        std::error_code ec;
        fs::remove(path, ec);
    }

    bool Add(const std::string& name, const std::string& executablePath) override {
        const std::string path = EntryPath();
        if (path.empty() || executablePath.empty()) {
            return false;
        }
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (ec) {
            return false;
        }
        // Written beside the entry and renamed over it, so a session manager never reads
        // half an entry.
        const std::string temporary = path + ".tmp" + std::to_string(getpid());
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << "[Desktop Entry]\n"
                << "Type=Application\n"
                << "Version=1.0\n"
                << "Name=" << EscapeValue(name) << "\n"
                << "Exec=" << QuoteExecArgument(executablePath) << "\n"
                << "Terminal=false\n"
                << "X-GNOME-Autostart-enabled=true\n";
            out.close();
            if (!out) {
                fs::remove(temporary, ec);
                return false;
            }
        }
        fs::rename(temporary, path, ec);
        if (ec) {
            fs::remove(temporary, ec);
            return false;
        }
        return true;
    }

    bool IsRegistered() override {
        const std::string path = EntryPath();
        std::error_code ec;
        return !path.empty() && fs::is_regular_file(path, ec);
    }

private:
    // Looked up at each use: the entry follows the configuration folder of the moment.
    static std::string EntryPath() {
        const std::string config = UserConfigHome();
        return config.empty() ? std::string() : config + "/autostart/reri-vistrel.desktop";
    }
};

}  // namespace

IAutostart& SystemAutostart() {
    static XdgAutostart autostart;
    return autostart;
}

}  // namespace platform
