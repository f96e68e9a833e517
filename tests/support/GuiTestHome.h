#pragma once

// What the window tests share: a home of their own and the rows of loopback connections.

#include <QTemporaryDir>
#include <cstdint>

#include "core/engine/ConnectionEntry.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "gui/controls/ReportListModel.h"

// Points the program's data and settings folders into `home`, so that no test reads or
// writes the user's files, and loads the English texts. False when either fails.
inline bool UseTestHome(const QTemporaryDir& home) {
    if (!home.isValid()) {
        return false;
    }
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    return LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");
}

// The connection log of a test program, as the application keeps one: the program's
// options (so in the test home once UseTestHome has run), started on first use.
inline ConnectionLog& TestConnectionLog() {
    static ConnectionLog log(ConnectionLogWriter::ProgramOptions());
    static const bool started = log.Start();
    (void)started;
    return log;
}

// The row of the IPv4 TCP entry with these local and remote ports (network order), or null.
inline ReportListModel::Row* TcpRowOf(const ReportListModel& model, uint16_t localPort,
                                      uint16_t remotePort) {
    for (int i = 0; i < model.RowCount(); ++i) {
        ReportListModel::Row* row = model.RowAt(i);
        const auto* e = static_cast<const ConnectionEntry*>(row->data);
        if (e->IsTcp() && e->localPort == localPort && e->remotePort == remotePort &&
            !e->localAddr.IsV6()) {
            return row;
        }
    }
    return nullptr;
}
