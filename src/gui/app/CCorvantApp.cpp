#include "gui/app/CCorvantApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>

#include "core/app/AppPaths.h"
#include "core/app/CQuorException.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CountryDatabase.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/app/SignalWatcher.h"
#include "gui/controls/GuiResources.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/ThemeManager.h"
#include "gui/shell/QSettingsBackend.h"
#include "platform/ConnectionTables.h"
#include "platform/Memory.h"

namespace {

constexpr const char* kTraceLocation = "CCorvantApp::InitInstance";

}  // namespace

CCorvantApp::CCorvantApp(std::unique_ptr<ISettingsBackend> backend,
                         std::unique_ptr<platform::IConnectionTables> tables)
    : backend_(std::move(backend)), tables_(std::move(tables)), signals_(new SignalWatcher(this)) {
    InitGuiResources();
    // Until the main window takes them over, termination requests end the start-up.
    connect(signals_, &SignalWatcher::TerminationRequested, this,
            [this] { terminationRequested_ = true; });
}

CCorvantApp::~CCorvantApp() {
    // The window goes before the log it writes to.
    dlg_.reset();
}

void CCorvantApp::ShowError(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // SIGTERM while the box waits for the user must still end the program.
    connect(signals_, &SignalWatcher::TerminationRequested, &box, [&box] { box.done(0); });
    box.exec();
}

bool CCorvantApp::InitInstance() {
    // Sockets need no initialisation here. The settings go to their store first.
    SettingsStore& settings = Settings();
    settings.SetBackend(backend_ ? std::move(backend_) : std::make_unique<QSettingsBackend>());

    TraceLog& trace = TraceLog::Instance();
    trace.Start(settings.TracePath(), settings.TraceEnabled());

    // A second copy of the program starts and runs like the first: there is no
    // single-instance lock to take.

    trace.Write(kTraceLocation, "Loading settings...");
    settings.LoadGeneral();
    settings.DefaultWaveFile();

    trace.Write(kTraceLocation, "Setup UI...");
    ThemeManager::Apply(settings.general.theme.Get());

    trace.Write(kTraceLocation, "Load language...");
    AppPaths& paths = AppPaths::Instance();
    const std::string& languageDefault = settings.general.languageDefault.Get();
    // A file without the program's texts (empty, garbage, cut short) counts as missing:
    // the window would otherwise show "<LANG_ERROR>" everywhere.
    if (!LoadCompleteLanguageFile(paths.LanguageFolder() + languageDefault, kLastTextNumber)) {
        ShowError(QString::fromLatin1(kAgentCaption),
                  QStringLiteral("Can't load language library, please reinstall the program!"));
        return false;
    }
    const std::string& language = settings.general.language.Get();
    if (language != languageDefault) {
        // Missing texts keep the default's; a file that is no language file is ignored.
        LoadCompleteLanguageFile(paths.LanguageFolder() + language, kFirstTextNumber);
    }

    if (settings.general.country.Get() != 0) {
        LoadCountryDatabase();
    }
    // The organisations of remote addresses; without the file the column stays empty.
    trace.Write(kTraceLocation, "Load AS database...");
    if (!AsnDatabase::Instance().Load(paths.ProgramFolder() + "AsnBase.dat")) {
        trace.Write(kTraceLocation, "  no AS data");
    }
    if (terminationRequested_) {
        return false;
    }

    trace.Write(kTraceLocation, "Run logging thread...");
    log_ = std::make_unique<ConnectionLog>(ConnectionLogWriter::ProgramOptions());
    if (!log_->Start()) {
        // Records stay queued and are written when the program ends.
        ShowError(QString::fromLatin1(kAgentCaption),
                  Tr(IDS_ERR_LOG_THREAD) + Tr(IDS_ERR_LOG_THREAD_DETAIL));
    }

    acceleratorsActive_ = true;
    trace.Write(kTraceLocation, "Create UI form...");
    if (!tables_) {
        tables_ = platform::CreateConnectionTables();
    }
    manager_ = std::make_unique<ConnectionManager>(*tables_);
    dlg_ = std::make_unique<CCorvantDlg>(*manager_, *log_);
    connect(signals_, &SignalWatcher::TerminationRequested, dlg_.get(), &CCorvantDlg::Terminate);
    dlg_->Init();
    return true;
}

void CCorvantApp::LoadCountryDatabase() {
    TraceLog& trace = TraceLog::Instance();
    const std::string& folder = AppPaths::Instance().ProgramFolder();
    trace.Write(kTraceLocation, "Load country database...");
    CountryDatabase& country = CountryDatabase::Instance();
    try {
        country.LoadCountryCodes(folder + "Countries.dat");
        trace.Write(kTraceLocation, "  country.LoadCountryCodes");
        country.LoadIpv4Ranges(folder + "GeoBase.dat");
        country.LoadIpv6Prefixes(folder + "GeoBase6.dat");
        trace.Write(kTraceLocation, "  country.LoadCountryDatabase");
    } catch (const CQuorException& e) {
        // The code is written: it is what the trace's number stands for.
        trace.Write(kTraceLocation, "  country.Exception: %d", static_cast<int>(e.Code()));
        ShowError(QString::fromUtf8(ProductInfo::productTitle),
                  QString::fromStdString(e.Message()));
    }
}

int CCorvantApp::Run() {
    QApplication::setQuitOnLastWindowClosed(false);
    if (!InitInstance()) {
        return 1;
    }
    // A window asked to exit before the loop ran (a signal during the start) is not shown.
    if (!dlg_->IsExiting()) {
        dlg_->ShowAsPlaced();
        // Rows come and go all day; what they free goes back to the system once a minute.
        QTimer memory;
        connect(&memory, &QTimer::timeout, [] { platform::ReturnFreeMemory(); });
        memory.start(std::chrono::minutes(1));
        QApplication::exec();
    }
    dlg_->OnDestroy();
    dlg_.reset();
    // Every record queued during the window's life reaches its file.
    log_->Stop();
    return 0;
}
