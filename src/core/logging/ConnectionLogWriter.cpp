#include "core/logging/ConnectionLogWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/app/AppPaths.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/lang/Translator.h"
#include "core/resolve/CQuorHostCache.h"

namespace {

constexpr const char* kTraceLocation = "ConnectionLogWriter";
constexpr auto kIdleWait = std::chrono::milliseconds(100);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

ConnectionLogWriter::ConnectionLogWriter(Options options) : options_(std::move(options)) {
    folder_ = options_.folder;
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
    if (!options_.toLocal) {
        options_.toLocal = LocalTimeOf;
    }
}

ConnectionLogWriter::Options ConnectionLogWriter::ProgramOptions() {
    Options options;
    options.folder = AppPaths::Instance().LogFolder();
    options.eventTexts = {Text(205), Text(206), Text(207)};
    options.hostName = [](const IpAddress& address) {
        CQuorHostCache& cache = CQuorHostCache::Instance();
        Quor::CSingleLock lock(cache);
        return cache.Lookup(address);
    };
    options.logHostname = [] { return Settings().vistrel.logHostname.Get() != 0; };
    return options;
}

void ConnectionLogWriter::Queue(const ConnectionEntry& entry, LogRecord::Event event,
                                int64_t time) {
    LogRecord record{entry, event, time};
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back(std::move(record));
    }
    queueEvent_.Set();
}

size_t ConnectionLogWriter::QueuedCount() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

std::vector<LogRecord> ConnectionLogWriter::TakeQueue() {
    std::vector<LogRecord> taken;
    std::lock_guard<std::mutex> guard(queueLock_);
    taken.swap(queue_);
    return taken;
}

void ConnectionLogWriter::Run() {
    while (!stopRequested_.load()) {
        std::vector<LogRecord> batch = TakeQueue();
        if (batch.empty()) {
            queueEvent_.Wait(kIdleWait);
            continue;
        }
        WriteRecords(batch);
        if (sink_) {
            sink_->OnRecordsWritten(std::move(batch));
        }
    }
}

void ConnectionLogWriter::Stop() {
    stopRequested_.store(true);
    queueEvent_.Set();
}

size_t ConnectionLogWriter::Flush() {
    size_t written = 0;
    for (std::vector<LogRecord> batch = TakeQueue(); !batch.empty(); batch = TakeQueue()) {
        written += WriteRecords(batch);
    }
    return written;
}

size_t ConnectionLogWriter::WriteRecords(const std::vector<LogRecord>& records) {
    // The lines of each day file, in the order the files first occur; records of one
    // file keep their order. A batch rarely spans more than two files (midnight).
    struct Run {
        std::string monthPath;
        std::string filePath;
        std::string lines;
        size_t count = 0;
    };
    std::vector<Run> runs;
    const bool withNames = options_.logHostname && options_.logHostname();
    for (const LogRecord& record : records) {
        const std::tm local = options_.toLocal(record.time);
        std::string month = folder_ + MonthFolderName(local) + "/";
        std::string file = month + DayFileName(local);
        Run* run = nullptr;
        for (Run& r : runs) {
            if (r.filePath == file) {
                run = &r;
                break;
            }
        }
        if (!run) {
            runs.push_back({std::move(month), std::move(file), {}, 0});
            run = &runs.back();
        }
        std::string host;
        if (withNames && options_.hostName) {
            host = options_.hostName(record.entry.remoteAddr);
        }
        const size_t event = record.event >= 0 && record.event <= 2
                                 ? static_cast<size_t>(record.event)
                                 : static_cast<size_t>(LogRecord::kChanged);
        run->lines += BuildLogLine(record, local, options_.eventTexts[event], host);
        ++run->count;
    }
    size_t written = 0;
    for (const Run& run : runs) {
        if (AppendToFile(run.monthPath, run.filePath, run.lines)) {
            written += run.count;
            written_ += run.count;
        } else {
            dropped_ += run.count;
        }
    }
    return written;
}

bool ConnectionLogWriter::EnsureMonthFolder(const std::string& path, bool retry) {
    if (!retry && path == monthFolder_) {
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec && !std::filesystem::is_directory(path)) {
        monthFolder_.clear();
        ReportFailure(path, ec.value());
        return false;
    }
    monthFolder_ = path;
    return true;
}

bool ConnectionLogWriter::AppendToFile(const std::string& monthPath, const std::string& filePath,
                                       const std::string& lines) {
    // A remembered folder may have been deleted meanwhile (the log manager deletes
    // month folders): one failed open makes the folder again before giving up.
    for (bool retry : {false, true}) {
        if (!EnsureMonthFolder(monthPath, retry)) {
            return false;
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(filePath.c_str(), "ab"));
        if (!file) {
            if (retry) {
                ReportFailure(filePath, errno);
                return false;
            }
            continue;
        }
        const bool wrote = std::fwrite(lines.data(), 1, lines.size(), file.get()) == lines.size();
        const int writeError = errno;
        const bool closed = std::fclose(file.release()) == 0;
        if (!wrote || !closed) {
            ReportFailure(filePath, wrote ? errno : writeError);
            return false;
        }
        failing_.erase(filePath);
        failing_.erase(monthPath);
        return true;
    }
    return false;
}

void ConnectionLogWriter::ReportFailure(const std::string& path, int error) {
    if (!failing_.insert(path).second) {
        return;
    }
    TraceLog::Instance().Write(kTraceLocation,
                               "Can't write %s (%s); its connection records are lost until "
                               "writing succeeds again.",
                               path.c_str(), std::strerror(error));
}
