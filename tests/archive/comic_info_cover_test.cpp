// The cover a root ComicInfo.xml names, in every kind of archive the desktop
// reads: its FrontCover page by its place in our order of pages, and the
// collation's choice whenever the file says nothing trustworthy.
#include "archive/cover.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_libarchive.h"
#include "tests/support/test_rar5.h"
#include "tests/support/test_zip.h"

namespace {

// One archive entry: its name inside the archive and its whole content, which is what the
// extracted cover is compared against.
struct Page {
    std::string name, data;
};

// Wraps Page elements in a ComicInfo document with a title, so a case only writes the Page list it
// tests.
std::string Info(const std::string &pages)
{
    return "<?xml version=\"1.0\"?>\n<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<Title>t</Title><Pages>" + pages + "</Pages></ComicInfo>\n";
}

// The same entries in each kind of archive.
const struct Kind {
    const char *title;
    // Turns the entries into archive bytes in the order given, so every kind holds the same names
    // and data.
    std::function<std::vector<unsigned char>(const std::vector<Page> &)> build;
} kKinds[] = {
    {"zip", [](const std::vector<Page> &pages) {
         std::vector<TestZipEntry> entries;
         for (const Page &p : pages)
             entries.push_back({p.name, p.data});
         return BuildTestZip(entries);
     }},
    {"rar5", [](const std::vector<Page> &pages) {
         // RAR 5 entries are stored, not compressed.
         std::vector<Rar5Entry> entries;
         for (const Page &p : pages)
             entries.push_back(StoredRar5Entry(p.name, p.data));
         return BuildRar5(entries);
     }},
    {"7z", [](const std::vector<Page> &pages) {
         std::vector<TestArchiveEntry> entries;
         for (const Page &p : pages)
             entries.push_back({p.name, p.data});
         return BuildTest7z(entries);
     }},
    {"tar", [](const std::vector<Page> &pages) {
         std::vector<TestArchiveEntry> entries;
         for (const Page &p : pages)
             entries.push_back({p.name, p.data});
         return BuildTestTar(entries);
     }},
};

TEST(ComicInfoCover, TheFrontCoverItNamesOrTheCollationsChoice)
{
    // Our order: cover/x.jpg, p01.jpg, p02.png, p03.jpg (and the XML is no page).
    const std::vector<Page> pages = {{"p03.jpg", "page 3"}, {"p01.jpg", "page 1"},
                                     {"p02.png", "page 2"}, {"cover/x.jpg", "inner"}};
    // The three nested entities expand to 600 letters; the expected cover is still the
    // collation's, so a document that declares entities is not taken at its word even though it
    // marks page 2.
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>"
                             "<ComicInfo><Pages><Page Image=\"2\" Type=\"FrontCover\"/>&c;</Pages></ComicInfo>";
    // A case whose XML says nothing usable expects inner, the first page in our order; the
    // over-budget case pads valid XML with 1 MiB of spaces.
    struct Case {
        const char *title;
        std::string name;     // of the XML entry
        std::string xml;
        const char *cover;    // the data of the page that must be the cover
    } cases[] = {
        {"front cover marked", "ComicInfo.xml", Info("<Page Image=\"2\" Type=\"FrontCover\"/>"), "page 2"},
        {"the name in lower case", "comicinfo.xml", Info("<Page Image=\"3\" Type=\"FrontCover\"/>"), "page 3"},
        {"no page marked", "ComicInfo.xml", Info("<Page Image=\"2\" Type=\"Story\"/>"), "inner"},
        {"no Pages", "ComicInfo.xml", "<ComicInfo><Title>x</Title></ComicInfo>", "inner"},
        {"out of range", "ComicInfo.xml", Info("<Page Image=\"4\" Type=\"FrontCover\"/>"), "inner"},
        {"malformed", "ComicInfo.xml", Info("<Page Image=\"2\" Type=\"FrontCover\">"), "inner"},
        {"entity bomb", "ComicInfo.xml", bomb, "inner"},
        {"over the budget", "ComicInfo.xml",
         Info("<Page Image=\"2\" Type=\"FrontCover\"/>" + std::string(1u << 20, ' ')), "inner"},
        {"not at the root", "meta/ComicInfo.xml", Info("<Page Image=\"2\" Type=\"FrontCover\"/>"), "inner"},
    };
    TempDir dir;
    for (const Kind &kind : kKinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.title) + ": " + c.title);
            std::vector<Page> entries = pages;
            // The XML goes third, among the pages: p03.jpg, p01.jpg, the XML, p02.png,
            // cover/x.jpg. Image counts from 0 in our order, so Image 2 is p02.png (page 2), Image
            // 3 is p03.jpg, and Image 4 lies past the four pages and falls back to cover/x.jpg.
            entries.insert(entries.begin() + 2, {c.name, c.xml});
            // The same archive and cover paths serve every case; each build and extraction
            // overwrites them.
            const std::string archive = dir.file("book");
            ASSERT_TRUE(WriteWholeFile(archive, kind.build(entries)));
            const std::string cover = dir.file("cover");
            // No reporter: damage is told to nobody, and the test reads only the verdict, status
            // and bytes.
            const CoverPolicy desktop = {&kDesktopCoverRules, &kBudgets, nullptr};
            const CoverResult found = ExtractCover(&desktop, archive.c_str(), cover.c_str());
            EXPECT_EQ(found.verdict, Extracted);
            EXPECT_EQ(found.status, CoverComplete);
            const std::vector<unsigned char> bytes = ReadWholeFile(cover);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.cover);
        }
    }
}

// The plugin's rules never read it.
TEST(ComicInfoCover, ThePluginsRulesDoNotReadIt)
{
    TempDir dir;
    const std::string archive = dir.file("book.cbz");
    // The zip holds b.jpg, a.jpg and a ComicInfo.xml marking Image 1 as the front cover.
    ASSERT_TRUE(WriteTestZip(archive, {{"b.jpg", "page b"}, {"a.jpg", "page a"},
                                       {"ComicInfo.xml", Info("<Page Image=\"1\" Type=\"FrontCover\"/>")}}));
    const std::string cover = dir.file("cover");
    const CoverPolicy plugin = {&kPluginCoverRules, &kBudgets, nullptr};
    // The plugin's rules ignore the XML and take a.jpg, the first page in its order.
    ASSERT_EQ(ExtractCover(&plugin, archive.c_str(), cover.c_str()).verdict, Extracted);
    EXPECT_EQ(ReadWholeFile(cover), std::vector<unsigned char>({'p', 'a', 'g', 'e', ' ', 'a'}));
    const CoverPolicy desktop = {&kDesktopCoverRules, &kBudgets, nullptr};
    // The desktop's rules follow the XML: Image 1 in the order a.jpg, b.jpg is b.jpg, so the same
    // cover file now holds page b.
    ASSERT_EQ(ExtractCover(&desktop, archive.c_str(), cover.c_str()).verdict, Extracted);
    EXPECT_EQ(ReadWholeFile(cover), std::vector<unsigned char>({'p', 'a', 'g', 'e', ' ', 'b'}));
}

}  // namespace
