// The metrics file of the console program, read the way Prometheus's collectors read it.
#include "../core/TempFolder.h"
#include "NamedProgram.h"
#include "StartedCli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Debian's Python with its Prometheus client; the pyenv one on PATH may lack it.
const std::string kPython = "/usr/bin/python3";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HavePrometheusParser() {
    return std::system((kPython + " -c 'import prometheus_client.parser' 2>/dev/null").c_str()) ==
           0;
}

// Parses `file` with the Prometheus client's text parser; its output is one line per
// sample, "name<TAB>label=value,...", or nothing with a non-zero status when it fails.
int ParseWithPrometheus(const fs::path& file, std::string& samples) {
    const std::string script =
        "import sys\n"
        "from prometheus_client.parser import text_string_to_metric_families as parse\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "for family in parse(text):\n"
        "    for s in family.samples:\n"
        "        print(s.name + '\\t' + ','.join(k + '=' + v for k, v in "
        "sorted(s.labels.items())))\n";
    const fs::path scriptPath = file.parent_path() / "parse.py";
    std::ofstream(scriptPath) << script;
    const std::string command = kPython + " " + scriptPath.string() + " " + file.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        samples.append(buffer, n);
    }
    return ::pclose(pipe);
}

class MetricsFileTest : public ::testing::Test {
protected:
    TempFolder temp_;
    fs::path folder_{temp_.Path()};
};

// While watch rewrites the file every 10 ms, every read finds a whole file (its last
// metric there, ending with a newline); the file parses with Prometheus's own parser, and a
// process whose name tries to end its label and start a series of its own stays one label.
TEST_F(MetricsFileTest, WatchRewritesAWholeFileThatPrometheusReads) {
    if (!HavePrometheusParser()) {
        GTEST_SKIP() << "python3-prometheus-client is not installed";
    }
    const std::string name = "rv\"} 1\\evil 2";
    testing_loopback::NamedProgram program(folder_, name);
    ASSERT_GT(program.Pid(), 0);
    const std::string shown = program.Facts().Name();
    const fs::path file = folder_ / "rv.prom";
    testing_loopback::StartedCli watch(
        {"watch", "--no-resolve", "--interval", "10", "--metrics", file.string()});
    ASSERT_GT(watch.Pid(), 0);

    int wholeReads = 0;
    bool named = false;
    const auto end = Clock::now() + 20s;
    while ((wholeReads < 100 || !named) && Clock::now() < end) {
        const std::string text = ReadAll(file);
        if (text.empty()) {
            std::this_thread::sleep_for(1ms);
            continue;  // not written yet
        }
        ASSERT_EQ(text.back(), '\n') << text;
        ASSERT_NE(text.find("\nreri_vistrel_refresh_duration_seconds "), std::string::npos) << text;
        named = named || text.find("reri_vistrel_connections_by_process{process=\"rv\\\"") !=
                             std::string::npos;
        ++wholeReads;
    }
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_TRUE(named) << ReadAll(file);
    ASSERT_GE(wholeReads, 100);
    // No temporary file stays behind.
    for (const auto& f : fs::directory_iterator(folder_)) {
        EXPECT_TRUE(f.path() == file || f.path().filename() == name) << f.path();
    }

    std::string samples;
    ASSERT_EQ(ParseWithPrometheus(file, samples), 0) << ReadAll(file);
    EXPECT_NE(samples.find("reri_vistrel_connections_by_process\tprocess=" + shown + "\n"),
              std::string::npos)
        << samples;
    // The name's text is in one sample only: it started no series of its own.
    EXPECT_EQ(samples.find("evil"), samples.rfind("evil")) << samples;
}

// stats writes its counters as a file of their own, under their own names.
TEST_F(MetricsFileTest, StatsCountersParse) {
    if (!HavePrometheusParser()) {
        GTEST_SKIP() << "python3-prometheus-client is not installed";
    }
    const fs::path file = folder_ / "stats.prom";
    testing_loopback::StartedCli stats({"stats", "--metrics", file.string()});
    ASSERT_GT(stats.Pid(), 0);
    ASSERT_EQ(stats.Wait(), 0);
    std::string samples;
    ASSERT_EQ(ParseWithPrometheus(file, samples), 0) << ReadAll(file);
    EXPECT_NE(samples.find("reri_vistrel_stats_TcpActiveOpens_total\t\n"), std::string::npos)
        << samples;
}

}  // namespace
