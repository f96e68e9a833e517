/*
 * Pins the report output of ReportWriter. SaveListReport picks a format from the path with
 * KindForPath, builds the body and writes it: HTML as UTF-16LE with a byte-order mark and CR LF
 * line ends. The builders BuildHtmlTable, BuildText, BuildCsv and BuildJson are also checked on
 * their own. Their tables put markup, quotes, control bytes and formula-like text into cells, and
 * each must come out escaped or rewritten exactly as shown. Failed writes must return false with a
 * message.
 */
#include "core/logging/ReportWriter.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "core/logging/LogTime.h"

namespace {

// 2008-03-04 09:05:07 UTC, a Tuesday.
const std::tm kNow = UtcTime(1204621507);

// Columns are given in display order with their widths. The rows put markup characters into cells
// so the HTML test can see each one escaped.
ReportTable SmallList() {
    ReportTable t;
    // Display order: the user moved "Remote Host" in front; one header is empty.
    t.columns = {{"Remote Host", 100}, {"", 45}, {"Proto", 28}};
    t.rows = {{"<script>", "", "TCP"}, {"\"><img src=x>", "a&b", "UDP"}};
    return t;
}

// ASCII text as the bytes the report file holds: UTF-16LE, byte order mark, CR LF.
std::string Utf16File(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        // A CR unit goes in before each LF, so "a\nb" gives 8 bytes: a, CR, LF and b, each
        // followed by a zero byte.
        if (c == '\n') {
            out += std::string("\r\0", 2);
        }
        out += c;
        out += '\0';
    }
    return out;
}

TEST(ReportWriterTest, HtmlReportByteForByte) {
    TempFolder temp;
    ReportWriter writer;
    writer.title = "Network <Connections>";
    std::string error;
    // The upper-case extension still selects HTML, since KindForPath ignores case.
    const std::string path = temp.Path("report.HTM");
    ASSERT_TRUE(writer.SaveListReport(SmallList(), path, kNow, error)) << error;
    // Each line break here becomes CR LF in the file. The title is escaped in both places it
    // appears, and the empty header and empty cell become &nbsp;. A quote becomes &quot; and an
    // ampersand &amp;. The date line spells out weekday and month and pads the day to two digits.
    const std::string expected =
        "<html>\n"
        "  <head>\n"
        "    <title>Network &lt;Connections&gt;</title>\n"
        "    <style type=\"text/css\">\n"
        "      BODY { font-size: 12px; color: black; font-family: Tahoma, Verdana; }\n"
        "      TABLE { border: black 1px solid; font-size: 12px; }\n"
        "      TR.header { border: deepskyblue 1px solid; background-color: lightsteelblue; }\n"
        "      TD { text-indent: 3px; }\n"
        "    </style>\n"
        "    <meta http-equiv=\"content-type\" content=\"text/html; charset=unicode\" />  </head>\n"
        "  <body>\n"
        "    <div><b>Report: Network &lt;Connections&gt;</b></div>\n"
        "    <div>Generated on Tuesday, March 04, 2008 at 09:05:07 by Vistrel Agent</div>    "
        "<hr SIZE=\"2\">\n"
        "        <table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">\n"
        "      <tr class=\"header\">\n"
        "        <td width=100><b>Remote Host</b></td>\n"
        "        <td width=45><b>&nbsp;</b></td>\n"
        "        <td width=28><b>Proto</b></td>\n"
        "      </tr>      <tr>\n"
        "        <td>&lt;script&gt;</td>        <td>&nbsp;</td>        <td>TCP</td>      </tr>\n"
        "      <tr>\n"
        "        <td>&quot;&gt;&lt;img src=x&gt;</td>        <td>a&amp;b</td>        "
        "<td>UDP</td>      </tr>\n"
        "    </table>\n"
        "  </body>\n"
        "</html>\n";
    // Read returns the raw bytes, so the comparison covers the byte-order mark and every line end.
    EXPECT_EQ(TempFolder::Read(path), Utf16File(expected));
}

TEST(ReportWriterTest, TableFragmentWithoutRowsOrColumns) {
    ReportTable noRows = SmallList();
    // With no rows, only the header row remains between the table tags.
    noRows.rows.clear();
    EXPECT_EQ(ReportWriter::BuildHtmlTable(noRows),
              "    <table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">\n"
              "      <tr class=\"header\">\n"
              "        <td width=100><b>Remote Host</b></td>\n"
              "        <td width=45><b>&nbsp;</b></td>\n"
              "        <td width=28><b>Proto</b></td>\n"
              "      </tr>    </table>");
    ReportTable noColumns;
    // Two empty rows with no columns still get one tr each, and the header row stays even without
    // cells.
    noColumns.rows = {{}, {}};
    EXPECT_EQ(ReportWriter::BuildHtmlTable(noColumns),
              "    <table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">\n"
              "      <tr class=\"header\">\n"
              "      </tr>      <tr>\n      </tr>\n      <tr>\n      </tr>\n    </table>");
}

TEST(ReportWriterTest, KindFollowsTheLastDotOfThePath) {
    struct Case {
        const char* path;
        ReportWriter::Kind kind;
    };
    // Only the extension after the last dot of the file name counts, and case is ignored. ".htm"
    // gives HTML, but ".html" falls back to Text, as do a path with no extension and a dot that is
    // only in a folder name.
    const Case cases[] = {
        {"/tmp/Vistrel.htm", ReportWriter::Kind::Html},
        {"/tmp/Vistrel.HtM", ReportWriter::Kind::Html},
        {"/tmp/Vistrel.html", ReportWriter::Kind::Text},
        {"/tmp/Vistrel.txt", ReportWriter::Kind::Text},
        {"/tmp/Vistrel", ReportWriter::Kind::Text},
        {"/tmp/my.htm/Vistrel", ReportWriter::Kind::Text},
        {"/tmp/a.CSV", ReportWriter::Kind::Csv},
        {"/tmp/a.json", ReportWriter::Kind::Json},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportWriter::KindForPath(c.path), c.kind) << c.path;
    }
}

TEST(ReportWriterTest, EncodingToUtf16) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    // Each LF gains a CR unit. A four-byte sequence becomes two units, and an invalid byte becomes
    // one two-byte unit rather than being dropped.
    const Case cases[] = {
        {"a\nb", std::string("a\0\r\0\n\0b\0", 8)},
        {"\xC3\xBC", std::string("\xFC\0", 2)},                    // u umlaut
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // a surrogate pair
        {"\xFF", std::string("\xFD\xFF", 2)},                      // broken byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16LeWithCrLf(c.utf8), c.bytes);
    }
}

TEST(ReportWriterTest, TextReportIsAlignedAndInert) {
    ReportWriter writer;
    writer.title = "Network Connections";
    ReportTable t;
    t.columns = {{"Proto", 28}, {"Remote Host", 100}, {"Port", 50}};
    t.rows = {{"TCP", "m\xC3\xBCnchen.de", "443"}, {"UDP", "evil\r\nname\x1B[31m", "53"}};
    EXPECT_EQ(writer.BuildText(t, "Tuesday, March 04, 2008 at 09:05:07"),
              "Network Connections\n"
              "Generated on Tuesday, March 04, 2008 at 09:05:07\n"
              "\n"
              "Proto  Remote Host      Port\n"
              "-----  ---------------  ----\n"
              "TCP    m\xC3\xBCnchen.de       443\n"
              "UDP    evil??name?[31m  53\n");
}

TEST(ReportWriterTest, CsvFollowsRfc4180AndDisarmsFormulas) {
    ReportTable t;
    // Widths are 0 because the CSV output does not use them.
    t.columns = {{"Host", 0}, {"Count", 0}, {"Process", 0}};
    t.rows = {{"a,b", "-12", "say \"hi\""},
              {"=HYPERLINK(\"x\")", "+3", "line\nbreak"},
              {"@sum", "-", " padded"},
              {"short"}};
    // Fields holding a comma, quote, line break or leading space are quoted, with inner quotes
    // doubled. A field starting with = or @ gets an apostrophe in front, while "+3", "-12" and a
    // lone "-" stay unchanged. A short row is filled with empty fields. Rows end in CR LF, as does
    // the line break inside a quoted field after Encode. The result has no zero bytes, so CSV is
    // not encoded as UTF-16.
    EXPECT_EQ(ReportWriter::Encode(ReportWriter::Kind::Csv, ReportWriter::BuildCsv(t)),
              "Host,Count,Process\r\n"
              "\"a,b\",-12,\"say \"\"hi\"\"\"\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\",+3,\"line\r\nbreak\"\r\n"
              "'@sum,-,\" padded\"\r\n"
              "short,,\r\n");
}

TEST(ReportWriterTest, JsonHasOneObjectPerRowKeyedByHeaders) {
    ReportTable t;
    // A repeated header becomes "Host (2)", and an empty header becomes "column".
    t.columns = {{"Host", 0}, {"Host", 0}, {"", 0}};
    t.rows = {{"a\"b", "\n", "x"}};
    EXPECT_EQ(ReportWriter::BuildJson(t),
              "{\"Host\":\"a\\\"b\",\"Host (2)\":\"\\u000a\",\"column\":\"x\"}\n");
    // A table with no rows gives an empty string rather than an empty array.
    EXPECT_EQ(ReportWriter::BuildJson(ReportTable{}), "");
}

TEST(ReportWriterTest, AnUnwritablePathIsAnErrorNotAFile) {
    TempFolder temp;
    ReportWriter writer;
    std::string error;
    EXPECT_FALSE(
        writer.SaveListReport(SmallList(), temp.Path("missing/folder/r.htm"), kNow, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // The error is cleared first so this message is checked afresh. A path naming an existing
    // folder must also fail.
    EXPECT_FALSE(writer.SaveListReport(SmallList(), temp.Path(), kNow, error));  // a folder
    EXPECT_FALSE(error.empty());
}

}  // namespace
