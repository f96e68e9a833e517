// Opening a day file of many lines in the log manager: the file is read off the GUI
// thread and the list fills in batches. Prints the time until the first rows show, the
// whole load time, the longest stall of the GUI thread while loading (measured by a 5 ms
// timer), and the load time as a ratio to `wc -l` on the same file, run in the same run.
//   bench_gui_log_load [LINES] [PICTURE.png]   (the picture: the page once loaded)
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "core/logging/LogTime.h"
#include "gui/logging/CConLoggingPage.h"
#include "gui/logging/LogListModel.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const long lines = argc > 1 ? std::stol(argv[1]) : 1000000;
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");

    const fs::path base =
        fs::temp_directory_path() / ("rv-bench-logload-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "2009-March");
    fs::create_directories(base / "2009-February");
    for (const char* day : {"Feb-26-09.csv", "Feb-27-09.csv", "Feb-28-09.csv"}) {
        std::ofstream(base / "2009-February" / day) << "x;\n";
    }
    const std::string file = (base / "2009-March" / "Mar-05-09.csv").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (long i = 0; i < lines; ++i) {
            out << "13:04:" << (i % 60 < 10 ? "0" : "") << i % 60 << ";Added;TCP;192.168.1."
                << i % 250 << ";" << 30000 + i % 30000 << ";host-" << i % 977
                << ".example.org;443;ESTABLISHED;firefox-esr;Germany;\r\n";
        }
    }
    std::printf("log manager load, %ld lines, %.1f MB\n", lines, fs::file_size(file) / 1e6);

    // The peer: counting the lines with wc.
    QElapsedTimer clock;
    clock.start();
    QProcess wc;
    wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), QString::fromStdString(file)});
    wc.waitForFinished(-1);
    const double wcSeconds = clock.nsecsElapsed() / 1e9;

    ConnectionLogWriter::Options options;
    options.folder = base.string();
    options.eventTexts = {"Added", "Changed", "Closed"};
    options.toLocal = UtcTime;
    ConnectionLog log(options);
    log.Start();
    CConLoggingPage page(log);
    page.resize(1100, 700);
    page.show();
    page.Start();
    QApplication::processEvents();
    QTreeWidgetItem* month =
        page.Tree()->findItems(QStringLiteral("2009-March"), Qt::MatchExactly).constFirst();
    page.Tree()->setCurrentItem(month->child(0));

    qint64 longestStall = 0;
    qint64 firstRows = -1;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, tick.restart());
        if (firstRows < 0 && page.Model()->RowCount() > 0) {
            firstRows = clock.elapsed();
        }
    });
    // The GUI thread's own work per batch: from the model's announcement of new rows to
    // the end of the views' reaction to them.
    QElapsedTimer insertClock;
    qint64 longestInsert = 0;
    int batches = 0;
    QObject::connect(page.Model(), &QAbstractItemModel::rowsAboutToBeInserted,
                     [&] { insertClock.start(); });
    QObject::connect(page.Model(), &QAbstractItemModel::rowsInserted, [&] {
        longestInsert = std::max(longestInsert, insertClock.elapsed());
        ++batches;
    });
    QEventLoop loop;
    QObject::connect(&page, &CConLoggingPage::LoadFinished, &loop, &QEventLoop::quit);
    clock.restart();
    page.OpenSelected();
    const qint64 openCall = clock.elapsed();
    tick.start();
    probe.start();
    loop.exec();
    const double loadSeconds = clock.nsecsElapsed() / 1e9;
    probe.stop();

    std::printf("  open call:     %lld ms (GUI thread)\n", static_cast<long long>(openCall));
    std::printf("  first rows:    %lld ms\n", static_cast<long long>(firstRows));
    std::printf("  whole load:    %.3f s, %d rows\n", loadSeconds, page.Model()->RowCount());
    std::printf("  longest stall: %lld ms (timer period 5 ms; includes waits for a busy CPU)\n",
                static_cast<long long>(longestStall));
    std::printf("  longest batch: %lld ms of %d batches (rows added and shown)\n",
                static_cast<long long>(longestInsert), batches);
    std::printf("  wc -l:         %.3f s\n", wcSeconds);
    std::printf("ratio load/wc %ld %.2f\n", lines, loadSeconds / wcSeconds);
    if (argc > 2) {
        QApplication::processEvents();
        page.grab().save(QString::fromLocal8Bit(argv[2]));
    }
    fs::remove_all(base);
    return 0;
}
