/*
 * Finds and starts the Tools menu programs: a system monitor, a terminal, and the program's
 * settings file in the desktop's editor. Start is the entry point. For the monitor and terminal it
 * asks Find, which keeps a successful search per tool in remembered_ and otherwise runs
 * FindMonitor or FindTerminal; both resolve names through the finder given at construction. A
 * monitor may be a text-mode one, whose launch runs a terminal with arguments from RunInTerminal.
 * Failures are shown through ShellOpen's reports rather than returned.
 */
#include "gui/shell/SystemTools.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/shell/QSettingsBackend.h"
#include "gui/shell/ShellOpen.h"

namespace {

// Graphical system monitors of the common desktops, most specific first.
const char* const kMonitors[] = {"gnome-system-monitor",
                                 "plasma-systemmonitor",
                                 "ksysguard",
                                 "mate-system-monitor",
                                 "xfce4-taskmanager",
                                 "lxtask",
                                 "qps"};
// Terminal emulators; x-terminal-emulator is the system's chosen one on Debian.
const char* const kTerminals[] = {"x-terminal-emulator",
                                  "gnome-terminal",
                                  "konsole",
                                  "xfce4-terminal",
                                  "mate-terminal",
                                  "kgx",
                                  "lxterminal",
                                  "qterminal",
                                  "tilix",
                                  "terminator",
                                  "alacritty",
                                  "kitty",
                                  "foot",
                                  "wezterm",
                                  "xterm"};
// Text-mode monitors run in a terminal when no graphical one is installed.
const char* const kTextMonitors[] = {"htop", "btop", "top"};

// Menu texts carry & markers for keyboard shortcuts; they are removed so the name reads plainly
// inside a warning.
QString MenuName(int textId) {
    return QString::fromStdString(Text(textId)).remove(QLatin1Char('&'));
}

}  // namespace

SystemTools::SystemTools(Finder finder, QProcessEnvironment environment)
    : finder_(std::move(finder)), environment_(std::move(environment)) {
    // An empty finder from the caller falls back to searching PATH, so tests can pass a fake
    // lookup while the program passes nothing.
    if (!finder_) {
        finder_ = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    }
}

std::optional<SystemTools::Launch> SystemTools::Find(Tool tool) {
    // The settings file has no launch of its own and no slot in remembered_, whose two entries are
    // indexed by kSystemMonitor and kTerminal; returning here keeps the index in range.
    if (tool == kSettingsFile) {
        return std::nullopt;
    }
    std::optional<Launch>& remembered = remembered_[tool];
    // Only a found launch is kept: an empty optional is searched again on every call, so a program
    // installed while the application runs is picked up at the next use.
    if (!remembered) {
        remembered = tool == kSystemMonitor ? FindMonitor() : FindTerminal();
    }
    return remembered;
}

std::optional<SystemTools::Launch> SystemTools::FindMonitor() {
    for (const char* name : kMonitors) {
        if (const QString path = finder_(QString::fromLatin1(name)); !path.isEmpty()) {
            return Launch{path, {}};
        }
    }
    // Only reached when no graphical monitor exists; a text monitor cannot run without a terminal,
    // so a missing terminal ends the search before kTextMonitors are looked up.
    const std::optional<Launch> terminal = FindTerminal();
    if (!terminal) {
        return std::nullopt;
    }
    for (const char* name : kTextMonitors) {
        if (const QString path = finder_(QString::fromLatin1(name)); !path.isEmpty()) {
            // The terminal becomes the program and the monitor its argument; e.g. /usr/bin/xterm
            // with /usr/bin/htop gives program /usr/bin/xterm and arguments -e /usr/bin/htop.
            return Launch{terminal->program, RunInTerminal(terminal->program, path)};
        }
    }
    return std::nullopt;
}

std::optional<SystemTools::Launch> SystemTools::FindTerminal() {
    // The user's own choice first; it names a program, never a command line.
    const QString chosen = environment_.value(QStringLiteral("TERMINAL")).trimmed();
    if (!chosen.isEmpty()) {
        // A TERMINAL value that is not found falls through to the built-in list instead of
        // failing.
        if (const QString path = finder_(chosen); !path.isEmpty()) {
            return Launch{path, {}};
        }
    }
    for (const char* name : kTerminals) {
        if (const QString path = finder_(QString::fromLatin1(name)); !path.isEmpty()) {
            return Launch{path, {}};
        }
    }
    return std::nullopt;
}

QStringList SystemTools::RunInTerminal(const QString& terminal, const QString& command) {
    // Matched by file name, so a full path such as /usr/bin/kitty is recognized; any name not
    // listed gets the -e form.
    const QString name = QFileInfo(terminal).fileName();
    if (name == QLatin1String("gnome-terminal") || name == QLatin1String("kgx")) {
        return {QStringLiteral("--"), command};
    }
    if (name == QLatin1String("kitty") || name == QLatin1String("foot")) {
        return {command};
    }
    if (name == QLatin1String("wezterm")) {
        return {QStringLiteral("start"), QStringLiteral("--"), command};
    }
    return {QStringLiteral("-e"), command};
}

QString SystemTools::SettingsFile() {
    // Empty when the settings backend is of another kind than QSettingsBackend, since only that
    // one has a file to show.
    auto* backend = dynamic_cast<QSettingsBackend*>(&Settings().Backend());
    return backend ? backend->FileName() : QString();
}

void SystemTools::Start(Tool tool, QWidget* parent) {
    if (tool == kSettingsFile) {
        // Written first, so that the file exists and shows the values in use.
        Settings().SaveGeneral();
        Settings().Backend().Flush();
        const QString file = SettingsFile();
        // Reported as not found both when there is no file name and when the name is not a regular
        // file; the message names the menu command in the first case and the path in the second.
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            ShellOpen::ReportNotFound(parent,
                                      file.isEmpty() ? MenuName(IDS_CMD_EDIT_SETTINGS) : file);
        } else {
            // No editor set up for the file is reported too.
            ShellOpen::OpenOrReport(QUrl::fromLocalFile(file), parent, file);
        }
        return;
    }
    const int textId = tool == kSystemMonitor ? IDS_CMD_SYSTEM_MONITOR : IDS_CMD_TERMINAL;
    const std::optional<Launch> launch = Find(tool);
    if (!launch) {
        ShellOpen::ReportNotFound(parent, MenuName(textId));
        return;
    }
    // startDetached leaves the program running on its own; only a failed start is reported, naming
    // the full path.
    if (!QProcess::startDetached(launch->program, launch->arguments)) {
        ShellOpen::ReportNotStarted(parent, launch->program);
    }
}
