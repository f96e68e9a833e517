#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "core/app/UntrustedXml.h"
#include "core/update/UpdateAnswer.h"

namespace {

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

// Each construct the parser reads its own way, followed by deep nesting: the guard must
// count the levels the parser would descend, or the parser runs out of stack.
struct Construct {
    const char* what;
    std::string prefix;
    std::string level;  // one level of nesting as the parser sees it
};

const Construct kConstructs[] = {
    {"processing instruction ends at the first >", "<?x>", "<a>"},
    {"end tags outside any element", Repeat("</a>", 15000), "<a>"},
    {"comment whose end overlaps its start", "<!-->" + Repeat("</a>", 15000) + "-->", "<a>"},
    {"CDATA holding end tags", "<r><![CDATA[</a></a>]]>", "<a>"},
    {"declaration with a quoted >", "<?xml version='>' ?>", "<a>"},
    {"unknown tag", "<!DOCTYPE x>", "<a>"},
    {"attribute value with />", "", "<a b='/>'>"},
    {"attribute value with </", "", "<a b=\"</a>\">"},
    {"element name outside ASCII", "", "<\xC3\xA9>"},
    {"byte-order mark inside a tag", "", "<a \xEF\xBB\xBF>"},
    {"unquoted attribute", "", "<a b=c>"},
    {"text with entities", "", "<a>&#x41;&lt;"},
};

}  // namespace

TEST(UntrustedXmlTest, DepthGuardAgreesWithTheParser) {
    for (const Construct& c : kConstructs) {
        SCOPED_TRACE(c.what);
        // Deep enough to overflow the stack of a parser that is not stopped.
        const std::string deep = c.prefix + Repeat(c.level, 40000);
        TiXmlDocument document;
        const auto problem = ParseUntrustedXml(deep, document, 32);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->what.find("deeper"), std::string::npos) << problem->what;
        EXPECT_FALSE(ParseUpdateAnswer(deep));

        // Just within the limit the same text is the parser's to judge, and it goes
        // exactly as deep as the guard counted.
        const size_t at = XmlDepthExceededAt(c.prefix + Repeat(c.level, 33), 32);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(XmlDepthExceededAt(c.prefix + Repeat(c.level, 30), 32), std::string::npos);
    }
}

TEST(UntrustedXmlTest, ParserNeverReadsPastTheText) {
    // Broken lead bytes at the end: the parser steps over a character by its first byte.
    // Under AddressSanitizer each of these read past the buffer.
    for (const std::string& text :
         {std::string("<a>\xDD"), std::string("<a b='\xDD"), std::string("<a b=\xF0"),
          std::string("<a>x</a\xE0"), std::string("<?xml version='\xDD"), std::string("<!--\xDD"),
          std::string("<a>&#x41\xDD"),
          "<?xml version=\"1.0\"?><VuvaVistrel><Version>" + Repeat("v", 90) + "\xDD"}) {
        TiXmlDocument document;
        ParseUntrustedXml(text, document, 32);
        EXPECT_FALSE(ParseUpdateAnswer(text));
    }
    // Repaired, not refused: a broken byte inside a text is no parse error.
    TiXmlDocument document;
    EXPECT_FALSE(ParseUntrustedXml("<a>x\xDD</a>", document, 32));
    EXPECT_STREQ(document.RootElement()->GetText(), "x\xEF\xBF\xBD");
}
