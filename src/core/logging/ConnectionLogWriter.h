#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/AutoResetEvent.h"
#include "core/base/IExecutable.h"
#include "core/engine/IpAddress.h"
#include "core/logging/LogRecord.h"
#include "core/logging/LogTime.h"

// Hears of the records the writer thread has handled, on that thread.
class ILogWriterSink {
public:
    virtual ~ILogWriterSink() = default;
    // One batch, in queue order, after its lines were written (or dropped).
    virtual void OnRecordsWritten(LogBatch&& records) = 0;
};

// The connection log: a queue of records filled on the user-interface thread and a
// worker (Run, on a thread of its own) that appends each record as one line to the day
// file "<folder>/<%Y-%B>/<%b-%d-%y.csv>" of the record's local date.
//
// The worker takes the whole queue at once and opens each day file once per batch. Only
// whole lines reach a file: a write cut short (a full disk) is cut back to the last whole
// record. Day files are opened without following links and without blocking, and only
// regular files in real folders are written. A folder or file that cannot be written
// costs only the records meant for it, which are counted; the trace says so once per
// path until that path takes records again, and the trouble handler hears when writing
// starts failing and when it works again.
class ConnectionLogWriter : public IExecutable {
public:
    struct Options {
        std::string folder;  // the log folder (UTF-8), with or without a final separator
        std::array<std::string, 3> eventTexts;  // added, changed, closed
        // The host name to write for a remote address; "" when none is known.
        std::function<std::string(const IpAddress&)> hostName;
        // Whether host names are written at all ("LogHostname"); read per record.
        std::function<bool()> logHostname;
        TimeConverter toLocal = LocalTimeOf;
    };

    explicit ConnectionLogWriter(Options options);
    ConnectionLogWriter(const ConnectionLogWriter&) = delete;
    ConnectionLogWriter& operator=(const ConnectionLogWriter&) = delete;

    // The program's options: the log folder of AppPaths, the language's event texts,
    // the host cache and the "LogHostname" setting.
    static Options ProgramOptions();

    // Queues a copy of `entry`; any thread.
    void Queue(const ConnectionEntry& entry, LogRecord::Event event, int64_t time);
    size_t QueuedCount() const;
    // Receives each handled batch from now on; any thread. Once it returns, the sink it
    // replaced is called no more.
    void SetSink(ILogWriterSink* sink);

    // IExecutable: the worker loop; Stop makes it return after the batch in hand.
    // A Stop that comes before Run starts is not lost.
    void Run() override;
    void Stop() override;

    // Writes everything still queued on the calling thread, without the sink; for the
    // owner once the worker has ended (or never ran). Returns the records written.
    size_t Flush();

    // Appends the lines of `records`; returns how many were written.
    size_t WriteRecords(const LogBatch& records);

    // The options it writes with.
    const Options& OptionsInUse() const { return options_; }

    uint64_t WrittenCount() const { return written_.load(); }
    // Records lost to files that could not be written (a full disk, a link, a FIFO).
    uint64_t DroppedCount() const { return dropped_.load(); }
    // True from a failed write until every failing file takes records again; any thread.
    bool Failing() const { return failingNow_.load(); }

    // Called on the writing thread when writing starts failing (with the file and the
    // reason) and when it works again (failing false, no reason); once per change.
    using TroubleHandler = std::function<void(bool failing, const std::string& why)>;
    void SetTroubleHandler(TroubleHandler handler);
    const std::string& Folder() const { return folder_; }

private:
    static constexpr size_t kSlice = 4096;

    LogBatch TakeQueue();
    size_t WriteSlice(const LogRecord* records, size_t count);
    bool EnsureMonthFolder(const std::string& path, bool retry);
    // The bytes of whole lines that reached the file.
    size_t AppendToFile(const std::string& monthPath, const std::string& filePath,
                        const std::string& lines);
    void ReportFailure(const std::string& path, const std::string& why);
    void Recovered(const std::string& filePath, const std::string& monthPath);
    void Notify(bool failing, const std::string& why);

    Options options_;
    std::string folder_;
    mutable std::mutex queueLock_;
    LogBatch queue_;
    Quor::AutoResetEvent queueEvent_;
    std::atomic<bool> stopRequested_{false};
    std::mutex sinkLock_;
    ILogWriterSink* sink_ = nullptr;
    // Writer-side state: touched by one thread at a time (the worker, then Flush).
    std::string monthFolder_;
    // Paths whose failure the trace has told of, until they take a record again.
    std::set<std::string> failing_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> failingNow_{false};
    std::mutex handlerLock_;
    TroubleHandler troubleHandler_;
};
