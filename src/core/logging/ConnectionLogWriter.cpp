/*
 * Queue appends records under queueLock_ from any thread and wakes the worker. Run swaps out the
 * whole queue, writes it and hands the batch to the sink, and Flush writes what is left on the
 * caller's thread. Writing slices each batch, groups its lines by day file, makes the month folder
 * when it is needed and appends; the bytes a file kept decide how many records count as written or
 * dropped. A failure is traced once per path, and the trouble handler hears only the change
 * between all files working and any file failing.
 */
#include "core/logging/ConnectionLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "core/app/AppPaths.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CQuorHostCache.h"
#include "platform/AppendFile.h"
#include "platform/FilePaths.h"

namespace {

constexpr const char* kTraceLocation = "ConnectionLogWriter";
// This is Run's longest sleep on an empty queue, so a missed wake or a Stop is noticed within this
// time.
constexpr auto kIdleWait = std::chrono::milliseconds(100);

}  // namespace

ConnectionLogWriter::ConnectionLogWriter(Options options) : options_(std::move(options)) {
    folder_ = options_.folder;
    // For example, "logs" gets the separator appended. An empty folder stays empty, so its paths
    // are relative to the working directory.
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != platform::kPathSeparator) {
        folder_ += platform::kPathSeparator;
    }
    if (!options_.toLocal) {
        options_.toLocal = LocalTimeOf;
    }
}

ConnectionLogWriter::Options ConnectionLogWriter::ProgramOptions() {
    Options options;
    options.folder = AppPaths::Instance().LogFolder();
    // WriteSlice indexes these by event numbers 0 to 2, so their order is added, changed, closed.
    options.eventTexts = {Text(IDS_LOG_EVENT_ADDED), Text(IDS_LOG_EVENT_CHANGED),
                          Text(IDS_LOG_EVENT_CLOSED)};
    options.hostName = [](const IpAddress& address) {
        CQuorHostCache& cache = CQuorHostCache::Instance();
        // The cache is locked for each single lookup.
        Quor::SingleLock lock(cache);
        return cache.Lookup(address).str();
    };
    // This is read again for every slice, so a changed setting takes effect with the next write.
    options.logHostname = [] { return Settings().vistrel.logHostname.Get() != 0; };
    return options;
}

void ConnectionLogWriter::Queue(const ConnectionEntry& entry, LogRecord::Event event,
                                int64_t time) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        wasEmpty = queue_.empty();
        queue_.push_back(LogRecord{entry, event, time});
    }
    // The worker waits only after finding the queue empty; the event stays set until
    // then, so waking it once per empty-to-filled change loses nothing.
    if (wasEmpty) {
        queueEvent_.Set();
    }
}

void ConnectionLogWriter::SetSink(ILogWriterSink* sink) {
    std::lock_guard<std::mutex> guard(sinkLock_);
    sink_ = sink;
}

size_t ConnectionLogWriter::QueuedCount() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

LogBatch ConnectionLogWriter::TakeQueue() {
    LogBatch taken;
    // The reserve happens before the lock; the swap leaves this fresh buffer as the new queue and
    // takes the old one out.
    taken.reserve(64);
    std::lock_guard<std::mutex> guard(queueLock_);
    taken.swap(queue_);
    return taken;
}

void ConnectionLogWriter::Run() {
    while (!stopRequested_.load()) {
        LogBatch batch = TakeQueue();
        if (batch.empty()) {
            queueEvent_.Wait(kIdleWait);
            continue;
        }
        WriteRecords(batch);
        // The sink is called under sinkLock_, so SetSink waits for a running call; the sink gets
        // the batch whatever the write kept.
        std::lock_guard<std::mutex> guard(sinkLock_);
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
    // Records queued while a batch is written are taken in the next round, so the loop ends only
    // on an empty queue.
    for (LogBatch batch = TakeQueue(); !batch.empty(); batch = TakeQueue()) {
        written += WriteRecords(batch);
    }
    return written;
}

size_t ConnectionLogWriter::WriteRecords(const LogBatch& records) {
    // A long queue (a burst, or the queue at exit) goes out in slices, so the lines held
    // in memory stay small; each day file is opened once per slice.
    size_t written = 0;
    for (size_t at = 0; at < records.size(); at += kSlice) {
        written += WriteSlice(records.data() + at, std::min(kSlice, records.size() - at));
    }
    return written;
}

size_t ConnectionLogWriter::WriteSlice(const LogRecord* records, size_t count) {
    // The lines of each day file, in the order the files first occur; records of one
    // file keep their order. A batch rarely spans more than two files (midnight).
    struct Run {
        std::string monthPath;
        std::string filePath;
        std::string lines;
        std::vector<size_t> ends;  // where each record's line ends
    };
    std::vector<Run> runs;
    const bool withNames = options_.logHostname && options_.logHostname();
    // Records come in time order, many in the same second: the time's conversion and its
    // file are worked out once per second.
    int64_t lastTime = 0;
    std::tm local{};
    size_t runIndex = 0;
    for (const LogRecord& record : std::span(records, count)) {
        // runs.empty() forces the first record through here, even though lastTime starts at 0.
        if (runs.empty() || record.time != lastTime) {
            lastTime = record.time;
            local = options_.toLocal(record.time);
            std::string month = folder_ + MonthFolderName(local) + platform::kPathSeparator;
            std::string file = month + DayFileName(local);
            runIndex = runs.size();
            for (size_t i = 0; i < runs.size(); ++i) {
                if (runs[i].filePath == file) {
                    runIndex = i;
                    break;
                }
            }
            if (runIndex == runs.size()) {
                runs.push_back({std::move(month), std::move(file), {}, {}});
            }
        }
        Run* run = &runs[runIndex];
        std::string host;
        if (withNames && options_.hostName) {
            host = options_.hostName(record.entry.remoteAddr);
        }
        // An event outside 0 to 2 is written with the "changed" text.
        const size_t event = record.event >= 0 && record.event <= 2
                                 ? static_cast<size_t>(record.event)
                                 : static_cast<size_t>(LogRecord::kChanged);
        AppendLogLine(run->lines, record, local, options_.eventTexts[event], host);
        run->ends.push_back(run->lines.size());
    }
    size_t written = 0;
    for (const Run& run : runs) {
        const size_t keptBytes = AppendToFile(run.monthPath, run.filePath, run.lines);
        // Records whose line ends within the kept bytes count as written: with ends {40, 90, 130}
        // and 100 bytes kept, upper_bound stops at 130, so 2 records are written and the third,
        // cut short, is dropped.
        const auto kept = static_cast<size_t>(
            std::upper_bound(run.ends.begin(), run.ends.end(), keptBytes) - run.ends.begin());
        written += kept;
        written_ += kept;
        dropped_ += run.ends.size() - kept;
    }
    return written;
}

bool ConnectionLogWriter::EnsureMonthFolder(const std::string& path, bool retry) {
    // A month folder that is a link could lead the lines out of the log folder; one
    // look per batch, since it may have been replaced or deleted since.
    const std::filesystem::path folder = platform::PathFromUtf8(path.substr(0, path.size() - 1));
    std::error_code ec;
    auto status = std::filesystem::symlink_status(folder, ec);
    std::error_code created;
    // create_directories runs on a retry, on a new month path, or when the folder is gone;
    // otherwise the remembered path is only checked.
    if (retry || path != monthFolder_ || !std::filesystem::exists(status)) {
        std::filesystem::create_directories(platform::PathFromUtf8(path), created);
        status = std::filesystem::symlink_status(folder, ec);
    }
    // Under symlink_status a symbolic link is no directory, so a link is refused even when it
    // points to a folder.
    if (!std::filesystem::is_directory(status)) {
        // Forgetting the folder makes the next call try to create it again.
        monthFolder_.clear();
        ReportFailure(path, std::filesystem::is_symlink(status) ? "it is a symbolic link"
                            : created                           ? created.message()
                                                                : std::strerror(ENOTDIR));
        return false;
    }
    monthFolder_ = path;
    return true;
}

size_t ConnectionLogWriter::AppendToFile(const std::string& monthPath, const std::string& filePath,
                                         const std::string& lines) {
    // A remembered folder may have been deleted meanwhile (the log manager deletes
    // month folders): one failed open makes the folder again before giving up.
    for (bool retry : {false, true}) {
        if (!EnsureMonthFolder(monthPath, retry)) {
            return 0;
        }
        const platform::AppendResult result = platform::AppendLines(filePath, lines);
        // ENOENT on the first try means the folder vanished, so the second pass makes it again.
        if (result.error == ENOENT && !retry) {
            continue;
        }
        if (result.notRegular) {
            ReportFailure(filePath,
                          "it is not a regular file (a link, a FIFO or a folder); skipped");
            return 0;
        }
        if (result.error != 0) {
            ReportFailure(filePath, std::strerror(result.error));
            // Part of the lines may have gone in, and the kept bytes still count those records as
            // written.
            return result.keptBytes;
        }
        Recovered(filePath, monthPath);
        return result.keptBytes;
    }
    return 0;
}

void ConnectionLogWriter::ReportFailure(const std::string& path, const std::string& why) {
    // The trace is written once per path until that path works again.
    if (failing_.insert(path).second) {
        TraceLog::Instance().Write(kTraceLocation,
                                   "Can't write %s (%s); its connection records are lost until "
                                   "writing succeeds again.",
                                   path.c_str(), why.c_str());
    }
    // Only the first failing path since everything last worked notifies the handler.
    if (!failingNow_.exchange(true)) {
        Notify(true, path + ": " + why);
    }
}

void ConnectionLogWriter::Recovered(const std::string& filePath, const std::string& monthPath) {
    // Both are erased, because EnsureMonthFolder reports the month path and the append reports the
    // file.
    const bool told = failing_.erase(filePath) + failing_.erase(monthPath) > 0;
    if (told) {
        TraceLog::Instance().Write(kTraceLocation, "Writing %s again; %llu records were lost.",
                                   filePath.c_str(),
                                   static_cast<unsigned long long>(dropped_.load()));
    }
    // Recovery is announced only when no path is left failing.
    if (failing_.empty() && failingNow_.exchange(false)) {
        Notify(false, std::string());
    }
}

void ConnectionLogWriter::SetTroubleHandler(TroubleHandler handler) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    troubleHandler_ = std::move(handler);
}

void ConnectionLogWriter::Notify(bool failing, const std::string& why) {
    // The lock is held while the handler runs, so SetTroubleHandler waits for it, and the handler
    // must not call SetTroubleHandler.
    std::lock_guard<std::mutex> guard(handlerLock_);
    if (troubleHandler_) {
        troubleHandler_(failing, why);
    }
}
