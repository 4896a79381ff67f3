// The front cover that ComicInfo.xml names.
#include "archive/comic_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "zip/zip_reader.h"

namespace {

// A file as taggers write it, with these Page elements in its Pages, and
// what the prolog should hold after the XML declaration.
std::string Tagged(const std::string &pages, const std::string &prolog = std::string())
{
    // The prolog goes between the XML declaration and the root, which is where the document type
    // declaration tests put their DOCTYPE; the Page elements go in verbatim, so a case can pass
    // hand-written or malformed markup.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + prolog +
           "<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
           "  <Title>Test</Title>\n"
           "  <Pages>\n" +
           pages +
           "  </Pages>\n"
           "</ComicInfo>\n";
}

// An empty type leaves the Type attribute out entirely, so the {"", -1} case below checks a page
// with no Type at all, not Type="".
std::string Page(const std::string &image, const std::string &type = std::string())
{
    return "    <Page Image=\"" + image + "\"" + (type.empty() ? "" : " Type=\"" + type + "\"") +
           " />\n";
}

// Passes the bytes with their length, so the parser is never given a terminator to rely on.
int32_t Cover(const std::string &xml)
{
    return ComicInfoFrontCover(xml.data(), xml.size());
}

// The label and the XML are printed when a case fails; a cover of -1 means no front cover is
// named.
struct Case {
    const char *what;
    std::string xml;
    int32_t cover;
};

// EXPECT rather than ASSERT lets every case run and report, even after one fails.
void ExpectCovers(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.cover, Cover(c.xml)) << c.what << "\n" << c.xml;
}

// Only a Page that is a child of a Pages that is itself a child of a root named exactly ComicInfo
// counts. The first such FrontCover in document order wins, a second Pages of the root is searched
// too, and -1 means none.
TEST(ComicInfoFrontCover, OnlyAPageOfTheRootsPagesCounts)
{
    // Written without Page's padding so they nest inline; the distinct indexes 1 and 2 show which
    // Pages the answer came from.
    const std::string cover1 = "<Page Image=\"1\" Type=\"FrontCover\"/>";
    const std::string cover2 = "<Page Image=\"2\" Type=\"FrontCover\"/>";
    ExpectCovers({
        {"the first page", Tagged(Page("0", "FrontCover") + Page("1") + Page("2")), 0},
        {"a later page", Tagged(Page("0") + Page("1") + Page("2", "FrontCover") + Page("3")), 2},
        {"the first in document order, not the lowest index",
         Tagged(Page("3", "FrontCover") + Page("1", "FrontCover")), 3},
        {"Type before Image, among other attributes",
         Tagged("<Page ImageSize=\"4542\" Type=\"FrontCover\" Key=\"k\" Image=\"4\"/>"), 4},
        {"no page is the front cover", Tagged(Page("0") + Page("1", "Story")), -1},
        {"no Pages", "<ComicInfo><Title>Test</Title></ComicInfo>", -1},
        {"Pages empty", "<ComicInfo><Pages/></ComicInfo>", -1},
        {"a second Pages", "<ComicInfo><Pages>" + Page("0") + "</Pages><Pages>" + cover2 +
                               "</Pages></ComicInfo>", 2},
        {"another root", "<Other><Pages>" + cover1 + "</Pages></Other>", -1},
        {"the root in other case", "<comicinfo><Pages>" + cover1 + "</Pages></comicinfo>", -1},
        {"a Page right under the root", "<ComicInfo>" + cover1 + "</ComicInfo>", -1},
        {"a Page after Pages closed", "<ComicInfo><Pages></Pages>" + cover1 + "</ComicInfo>", -1},
        {"a Page under the element after Pages",
         "<ComicInfo><Pages></Pages><Other>" + cover1 + "</Other></ComicInfo>", -1},
        {"a Pages deeper down, then the root's",
         "<ComicInfo><Other><Pages>" + cover1 + "</Pages></Other><Pages>" + cover2 +
             "</Pages></ComicInfo>", 2},
        {"a Page inside a Page, then a Page of Pages",
         "<ComicInfo><Pages><Page Image=\"0\">" + cover1 + "</Page>" + cover2 +
             "</Pages></ComicInfo>", 2},
        {"a Page inside another child of Pages",
         "<ComicInfo><Pages><Group>" + cover1 + "</Group></Pages></ComicInfo>", -1},
    });
}

// Type is read as a list of tokens separated by XML whitespace, and FrontCover must match one
// token exactly, case included.
TEST(ComicInfoFrontCover, TypeHoldsTheTokenExactly)
{
    // Every case uses Image 7, so 7 means the Type was accepted and -1 means it was not.
    const struct {
        const char *type;
        int32_t cover;
    } cases[] = {
        {"FrontCover", 7},
        {"FrontCover Story", 7},
        {"Story FrontCover", 7},
        {"  FrontCover  ", 7},
        // Character references keep a tab and a newline as themselves.
        {"Story&#9;FrontCover&#10;", 7},
        {"frontcover", -1},
        {"FRONTCOVER", -1},
        {"FrontCovers", -1},
        {"XFrontCover", -1},
        {"Front Cover", -1},
        {"FrontCover,Story", -1},
        // A no-break space is no XML whitespace.
        {"FrontCover&#160;Story", -1},
        {"Story", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.cover, Cover(Tagged(Page("7", c.type)))) << "Type=\"" << c.type << "\"";
}

// Image must be plain decimal digits with optional XML whitespace around them, and it must fit in
// int32_t, so 2147483647 passes and 2147483648 does not. A page that fails is skipped and the
// search goes on.
TEST(ComicInfoFrontCover, AnImageThatIsNoIndexPassesThePageOver)
{
    // A second front cover follows each case: 5 means the first was passed
    // over, not the whole file.
    const struct {
        const char *image;  // null: no Image attribute
        int32_t cover;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"007", 7},
        {" 3 ", 3},
        {"&#9;3&#10;&#13;", 3},
        {"2147483647", 2147483647},
        {"2147483648", 5},
        {"99999999999999999999", 5},
        {nullptr, 5},
        {"", 5},
        {" ", 5},
        {"-1", 5},
        {"-0", 5},
        {"+3", 5},
        {"3.0", 5},
        {"3e2", 5},
        {"0x10", 5},
        {"3 4", 5},
        {"three", 5},
        {"&#x663;", 5},  // an Arabic-Indic three
    };
    for (const auto &c : cases) {
        // Page always writes an Image attribute, so the case with no Image is spelled out by hand.
        const std::string first = c.image ? Page(c.image, "FrontCover") : "<Page Type=\"FrontCover\"/>";
        EXPECT_EQ(c.cover, Cover(Tagged(first + Page("5", "FrontCover"))))
            << "Image=\"" << (c.image ? c.image : "(none)") << "\"";
    }
}

// A document that turns out not to be well formed gives -1 even after a cover was already seen, so
// the answer stands only once the whole parse succeeds.
TEST(ComicInfoFrontCover, ADocumentNotWellFormedSaysNothing)
{
    const std::string good = Tagged(Page("0", "FrontCover"));
    // The intact document must give 0 first; otherwise the -1 from each cut below would prove
    // nothing.
    ASSERT_EQ(0, Cover(good));
    // Every cut before the root element's end, the cover page read or not.
    const size_t end = good.rfind('>') + 1;
    // Each length from 0 to end-1 drops at least the final '>' of the root's end tag.
    for (size_t length = 0; length < end; length++)
        EXPECT_EQ(-1, ComicInfoFrontCover(good.data(), length)) << "cut at " << length;
    // The prefix that stops right at that '>' is already complete; the newline is not needed.
    EXPECT_EQ(0, ComicInfoFrontCover(good.data(), end));
    // Null data gives -1 whatever length comes with it.
    EXPECT_EQ(-1, ComicInfoFrontCover(nullptr, 0));
    EXPECT_EQ(-1, ComicInfoFrontCover(nullptr, good.size()));

    // Each fault below comes after this cover, so -1 shows that a late error overrides a cover
    // that was already read.
    const std::string cover = Page("0", "FrontCover");
    ExpectCovers({
        {"a mismatched end tag after the cover", Tagged(cover + "<Bad></Pages>"), -1},
        {"a second root element", Tagged(cover) + "<ComicInfo/>", -1},
        {"an entity undeclared in the title",
         "<ComicInfo><Title>A&nbsp;B</Title><Pages>" + cover + "</Pages></ComicInfo>", -1},
        {"a repeated attribute", Tagged("<Page Image=\"0\" Image=\"1\" Type=\"FrontCover\"/>"), -1},
        {"a NUL byte", Tagged(cover + std::string("<!-- \0 -->", 10)), -1},
        {"bytes that are not UTF-8", Tagged(cover + "<!-- \xC3\x28 -->"), -1},
        {"an encoding expat does not know",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ComicInfo><Pages>" + cover +
             "</Pages></ComicInfo>", -1},
    });
}

// The bytes as UTF-16 with a byte order mark; the text is ASCII.
std::string Utf16(const std::string &ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each ASCII byte becomes two bytes with a zero high byte; for example 'A' becomes "\0A"
    // big-endian and "A\0" little-endian.
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

TEST(ComicInfoFrontCover, EncodingsExpatKnows)
{
    // Page 0 has no Type, so 2 shows the pages were decoded correctly under each encoding.
    const std::string body = "<ComicInfo><Pages>" + Page("0") + Page("2", "FrontCover") +
                             "</Pages></ComicInfo>";
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
    ExpectCovers({
        {"UTF-16LE with a byte order mark", Utf16(declared, false), 2},
        {"UTF-16BE with a byte order mark", Utf16(declared, true), 2},
        {"UTF-16LE with a mark and no declaration", Utf16(body, false), 2},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + body, 2},
        {"ISO-8859-1 declared, a Latin-1 title",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ComicInfo><Title>Caf\xE9</Title><Pages>" +
             Page("2", "FrontCover") + "</Pages></ComicInfo>", 2},
    });
}

TEST(ComicInfoFrontCover, AFileOverTheBudgetIsAbsent)
{
    std::string xml = Tagged(Page("0", "FrontCover"));
    // Whitespace may follow the root element; it makes the file as long as wanted.
    xml.append(kComicInfoBytesBudget - xml.size(), ' ');
    // A document of exactly the budget is still read.
    EXPECT_EQ(0, Cover(xml));
    xml += ' ';
    // One byte over the budget gives -1 even though the content is valid, so the limit includes
    // the budget itself.
    EXPECT_EQ(-1, Cover(xml));
}

TEST(ComicInfoFrontCover, ADocumentTypeDeclarationIsRefused)
{
    // Each would name a cover were its declarations followed.
    TempDir dir;
    // These files really exist, so if external loading were allowed the entity and subset would
    // resolve; the -1 cannot come from a missing file.
    const std::string pagesPath = dir.file("pages.xml");
    const std::string dtdPath = dir.file("defaults.dtd");
    const std::string page = "<Page Image=\"6\" Type=\"FrontCover\"/>";
    // Were it applied, it would give Page("4") Type FrontCover without the page saying so.
    const std::string defaults = "<!ATTLIST Page Type CDATA \"FrontCover\">";
    ASSERT_TRUE(WriteWholeFile(pagesPath, std::vector<unsigned char>(page.begin(), page.end())));
    ASSERT_TRUE(WriteWholeFile(dtdPath, std::vector<unsigned char>(defaults.begin(), defaults.end())));
    ExpectCovers({
        {"a bare declaration", Tagged(Page("0", "FrontCover"), "<!DOCTYPE ComicInfo>"), -1},
        {"an internal entity",
         Tagged(Page("1", "&c;"), "<!DOCTYPE ComicInfo [<!ENTITY c \"FrontCover\">]>"), -1},
        {"an attribute default", Tagged(Page("4"), "<!DOCTYPE ComicInfo [" + defaults + "]>"), -1},
        {"an external entity of a file that exists",
         "<!DOCTYPE ComicInfo [<!ENTITY pages SYSTEM \"file://" + pagesPath + "\">]>" +
             "<ComicInfo><Pages>&pages;</Pages></ComicInfo>", -1},
        {"an external subset that exists",
         Tagged(Page("4"), "<!DOCTYPE ComicInfo SYSTEM \"file://" + dtdPath + "\">"), -1},
    });
}

// Ten levels of ten references each: 10^9 "lol"s were it expanded.
std::string BillionLaughs()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE ComicInfo [\n<!ENTITY lol0 \"lol\">\n";
    // lol0 is "lol"; each of lol1 to lol9 holds ten references to the level below it.
    for (int level = 1; level <= 9; level++) {
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; i++)
            xml += "&lol" + std::to_string(level - 1) + ";";
        xml += "\">\n";
    }
    // The title refers to lol9, and the cover comes after it, so a parser that expanded the
    // entities would exhaust itself before reaching the page.
    return xml + "]>\n<ComicInfo><Title>&lol9;</Title><Pages>" + Page("0", "FrontCover") +
           "</Pages></ComicInfo>\n";
}

TEST(ComicInfoFrontCover, HostileDocumentsWithinTheBudget)
{
    // The cover comes before the nesting, so the expected 1 requires the parse to get through all
    // of it without failing.
    std::string deep = "<ComicInfo><Pages>" + Page("1", "FrontCover") + "</Pages>";
    // Each level costs 7 bytes, 3 for "<a>" and 4 for "</a>"; the 256 bytes held back leave room
    // for the surrounding markup.
    const size_t levels = (kComicInfoBytesBudget - 256) / 7;
    for (size_t i = 0; i < levels; i++)
        deep += "<a>";
    for (size_t i = 0; i < levels; i++)
        deep += "</a>";
    deep += "</ComicInfo>";

    std::string longType = "Story";
    // Many Story tokens with FrontCover last, so the token scan has to reach the very end of a
    // Type close to the budget.
    while (longType.size() < kComicInfoBytesBudget - 512)
        longType += " Story";
    longType += " FrontCover";

    std::string manyPages;
    int32_t last = 0;
    // Pages with no Type, numbered from 0; when the loop stops, last is the first unused number,
    // so after one round the text holds Image="0" and last is 1.
    for (; manyPages.size() < kComicInfoBytesBudget - 512; last++)
        manyPages += "<Page Image=\"" + std::to_string(last) + "\"/>";

    const std::vector<Case> cases = {
        {"a billion laughs", BillionLaughs(), -1},
        {"elements nested a hundred thousand deep", deep, 1},
        {"one Type of a mebibyte", Tagged(Page("3", longType)), 3},
        {"tens of thousands of pages, the last the cover",
         Tagged(manyPages + Page(std::to_string(last), "FrontCover")), last},
    };
    for (const Case &c : cases) {
        // This confirms no case is over the budget, so an expected answer cannot come from the
        // size check instead.
        ASSERT_LE(c.xml.size(), kComicInfoBytesBudget) << c.what;
        // A hard limit, in a child of its own, should a case ever run away.
        const ChildResult child =
            WaitChild(ForkChild([&] { return Cover(c.xml) == c.cover ? 0 : 1; }, ChildOptions()),
                      std::string(), 60);
        // exited is false when a signal ended the child, for example after a crash.
        EXPECT_TRUE(child.exited) << c.what << ": ended by signal " << child.signal;
        // The child exits with 1 when the answer differs from the expected cover.
        EXPECT_EQ(0, child.exitStatus) << c.what << ": not " << c.cover;
    }
}

TEST(ComicInfoFrontCover, TheCaptainScienceFixture)
{
    // The cover page of the real archive's own root comicinfo.xml.
    ZipReaderHandle zip =
        ZipReaderOpenPath(FixturePath("comics/captain-science-001.cbz").c_str(), nullptr);
    ASSERT_TRUE(zip);
    int32_t index = -1;
    ZipEntryInfo entry;
    const ZipResult found = ZipReaderFindEntry(zip, "comicinfo.xml", 0, &index, &entry);
    // The buffer holds the whole entry plus one byte. When the entry is not found it is a single
    // byte, so data() stays valid and extraction is skipped.
    std::vector<char> xml(found == ZIP_OK ? entry.uncompressedSize + 1 : 1);
    // When the find failed, read carries the find's result, so the ASSERT on read reports the same
    // failure.
    const ZipResult read =
        found == ZIP_OK ? ZipReaderExtractToMemory(zip, index, xml.data(), (uint32_t)xml.size()) : found;
    // The reader is closed before the ASSERTs, which return early on failure, so the handle is
    // released either way.
    ZipReaderClose(zip);
    ASSERT_EQ(ZIP_OK, found);
    ASSERT_EQ(ZIP_OK, read);
    // This confirms the fixture names a front cover at all, so the 0 below means something.
    ASSERT_NE(std::string::npos, std::string(xml.data(), entry.uncompressedSize).find("FrontCover"));
    // Only the entry's own bytes are passed; the extra byte in the buffer is left out.
    EXPECT_EQ(0, ComicInfoFrontCover(xml.data(), entry.uncompressedSize));
}

}  // namespace
