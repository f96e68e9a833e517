// The connection log writer: records written per second by the writer thread (queue,
// batches, one open per day file per batch, the line format), against the floor of
// writing the same lines with a plain buffered stream, measured in the same run.
// Prints `ratio writer/stream <records> <value>` (time per record; lower is better); the
// cost of queuing on the user-interface thread is printed apart.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/CQuorThread.h"
#include "core/engine/EndpointText.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/logging/LogRecord.h"
#include "core/logging/LogTime.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

ConnectionEntry Sample(int i) {
    ConnectionEntry e;
    e.protocol = i % 5 == 0 ? ConnectionEntry::kUdp : ConnectionEntry::kTcp;
    e.localAddr = IpAddress::V4(192, 168, 1, static_cast<uint8_t>(i % 250));
    e.localPort = HostPortToNet(static_cast<uint16_t>(30000 + i % 30000));
    e.remoteAddr = IpAddress::V4(93, 184, static_cast<uint8_t>(i % 200), 34);
    e.remotePort = HostPortToNet(443);
    e.state = 5;
    e.processName = "firefox-esr";
    e.countryName = "Germany";
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 300000;
    const fs::path base = fs::temp_directory_path() / ("rv-bench-log-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const int64_t start = 1236258245;  // a day's afternoon; records one per 10 ms

    std::vector<ConnectionEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        entries.push_back(Sample(static_cast<int>(i)));
    }
    const auto timeOf = [start](size_t i) { return start + static_cast<int64_t>(i / 100); };

    // The writer: the records queued (the user-interface thread's part, timed on its
    // own), then written by the writer's thread, timed until the last is on disk.
    ConnectionLogWriter::Options options;
    options.folder = (base / "writer").string();
    options.eventTexts = {"Added", "Changed", "Closed"};
    options.hostName = [](const IpAddress&) { return std::string(); };
    options.logHostname = [] { return true; };
    options.toLocal = UtcTime;
    double queueSeconds = 0;
    double writerSeconds = 0;
    {
        ConnectionLogWriter writer(options);
        auto t0 = Clock::now();
        for (size_t i = 0; i < count; ++i) {
            writer.Queue(entries[i], LogRecord::kAdded, timeOf(i));
        }
        queueSeconds = Seconds(t0);
        CQuorThread thread;
        t0 = Clock::now();
        thread.Start(writer);
        while (writer.WrittenCount() + writer.DroppedCount() < count) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writerSeconds = Seconds(t0);
        writer.Stop();
        thread.Wait(std::chrono::seconds(30));
    }

    // The floor: the same lines, formatted the same way, appended through one buffered
    // stream that stays open.
    double streamSeconds = 0;
    {
        const fs::path file = base / "stream.csv";
        const auto t0 = Clock::now();
        std::ofstream out(file, std::ios::binary | std::ios::app);
        for (size_t i = 0; i < count; ++i) {
            const LogRecord record{entries[i], LogRecord::kAdded, timeOf(i)};
            out << BuildLogLine(record, UtcTime(record.time), "Added",
                                AddressText(entries[i].remoteAddr));
        }
        out.close();
        streamSeconds = Seconds(t0);
    }
    const auto size = [](const fs::path& p) {
        uintmax_t total = 0;
        for (const auto& e : fs::recursive_directory_iterator(p)) {
            if (e.is_regular_file()) {
                total += e.file_size();
            }
        }
        return total;
    };
    std::printf("log writer, %zu records\n", count);
    std::printf("  writer: %.3f s, %.0f records/s (%ju bytes)\n", writerSeconds,
                count / writerSeconds, size(base / "writer"));
    std::printf("  stream: %.3f s, %.0f records/s (%ju bytes)\n", streamSeconds,
                count / streamSeconds, static_cast<uintmax_t>(fs::file_size(base / "stream.csv")));
    std::printf("  queue:  %.3f s, %.2f us per record on the queuing thread\n", queueSeconds,
                queueSeconds * 1e6 / count);
    std::printf("ratio writer/stream %zu %.3f\n", count, writerSeconds / streamSeconds);
    fs::remove_all(base);
    return 0;
}
