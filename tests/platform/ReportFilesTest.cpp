/*
 * Checks that a report save fails while a FileSizeLimit of 4096 is in scope. The failed save must
 * return false with an error, leave the existing report byte for byte, and leave no other file in
 * the folder. Once the limit's scope has ended, the same save must succeed.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "../core/TempFolder.h"
#include "FileSizeLimit.h"
#include "core/logging/ReportWriter.h"

namespace {

// Two thousand rows, so the written CSV is far larger than the 4096 limit used below.
ReportTable BigList() {
    ReportTable table;
    table.columns = {{"Host", 100}, {"Port", 40}};
    for (int i = 0; i < 2000; ++i) {
        table.rows.push_back({"host-" + std::to_string(i) + ".example", std::to_string(i)});
    }
    return table;
}

}  // namespace

// A full disk while a report replaces an older one: the old report stays whole.
TEST(ReportFilesTest, AFullDiskKeepsTheOldReport) {
    TempFolder temp;
    const std::string path = temp.Write("r.csv", "old report\r\n");
    ReportWriter writer;
    std::string error;
    std::tm now{};
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(writer.SaveListReport(BigList(), path, now, error));
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempFolder::Read(path), "old report\r\n");
    int files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(temp.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1) << "a temporary file was left";
    // With room, it is replaced.
    EXPECT_TRUE(writer.SaveListReport(BigList(), path, now, error)) << error;
    EXPECT_EQ(TempFolder::Read(path).rfind("Host,Port\r\n", 0), 0u);
}
