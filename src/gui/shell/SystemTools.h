#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The Tools menu: the system's own monitor, the user's terminal and the settings file in
// the user's editor. Programs are found on PATH; a path found is remembered, one not
// found is looked for again at the next use.
class SystemTools {
public:
    enum Tool { kSystemMonitor = 0, kTerminal = 1, kSettingsFile = 2 };

    struct Launch {
        QString program;  // full path
        QStringList arguments;
    };

    // Full path of a program name, or empty (default: QStandardPaths::findExecutable).
    using Finder = std::function<QString(const QString& name)>;
    explicit SystemTools(Finder finder = {}, QProcessEnvironment environment =
                                                 QProcessEnvironment::systemEnvironment());

    // How the tool would be started; nothing when no program for it is installed. The
    // settings file is opened by the desktop instead (SettingsFile()).
    std::optional<Launch> Find(Tool tool);
    // The settings file of the program.
    static QString SettingsFile();

    // Starts the tool; a missing tool or a failed start is reported in a message box.
    void Start(Tool tool, QWidget* parent);

private:
    std::optional<Launch> FindMonitor();
    std::optional<Launch> FindTerminal();
    // The terminal's arguments that run one command in it.
    static QStringList RunInTerminal(const QString& terminal, const QString& command);

    Finder finder_;
    QProcessEnvironment environment_;
    std::optional<Launch> remembered_[2];
};
