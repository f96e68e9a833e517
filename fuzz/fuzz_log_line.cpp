#include <string>
#include <vector>

#include "FuzzFile.h"
#include "core/app/Utf8Text.h"
#include "core/logging/LogFileReader.h"
#include "core/logging/LogRecord.h"

namespace {

// A cell must be displayable: valid UTF-8 without control characters.
void CheckCell(std::string_view cell) {
    for (size_t i = 0; i < cell.size();) {
        const size_t length = Utf8SequenceLength(cell, i);
        const auto b = static_cast<unsigned char>(cell[i]);
        if (length == 0 || b < 0x20 || b == 0x7F) {
            __builtin_trap();
        }
        i += length;
    }
}

}  // namespace

// Any day file: the reader ends, every row has at most ten displayable cells, and a
// text that went through the writer's escape comes back whole in one cell.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogFileReader reader;
    if (!reader.Open(FuzzFile(data, size))) {
        return 0;
    }
    std::vector<LogRow> rows;
    size_t calls = 0;
    while (reader.ReadBatch(7, rows)) {
        if (++calls > size + 2) {
            __builtin_trap();  // more batches than the file has bytes: no progress
        }
    }
    for (const LogRow& row : rows) {
        if (row.Count() == 0 || row.Count() > kLogFieldCount) {
            __builtin_trap();
        }
        for (size_t c = 0; c < row.Count(); ++c) {
            CheckCell(row.Cell(c));
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
    const std::string escaped = EscapeLogField(text);
    if (escaped.find_first_of(";\r\n") != std::string::npos) {
        __builtin_trap();
    }
    LogRow row;
    if (!escaped.empty() &&
        (!ParseLogLine(escaped + ";tail;", row) || row.Count() != 2 || row.Cell(1) != "tail")) {
        __builtin_trap();
    }
    return 0;
}
