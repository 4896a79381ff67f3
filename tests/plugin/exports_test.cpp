// The three exports as the host calls them.
#include "plugin/exports.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/plugin/plugin_test_support.h"

namespace {

TEST(Exports, DetectStringIsCutToTheBufferAndNothingBeyondIsWritten)
{
    const std::string whole = "ext=\"CBZ\" | ext=\"CBR\"";
    ASSERT_EQ(whole.size(), 21u);
    struct Case {
        int length;
        std::string expected;
    } cases[] = {{64, whole}, {22, whole}, {21, whole.substr(0, 20)}, {1, ""}};
    for (const Case &c : cases) {
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ListGetDetectString(buffer, c.length), buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << "length " << c.length;
        for (int i = (int)c.expected.size() + 1; i < (int)sizeof buffer; i++)
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " written for length " << c.length;
    }
    for (int length : {0, -1}) {
        char buffer[8];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ListGetDetectString(buffer, length), buffer);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '#')) << "length " << length;
    }
    // A host that hands over no buffer gets nothing written anywhere.
    EXPECT_EQ(ListGetDetectString(NULL, 64), nullptr);
}

TEST(Exports, ListLoadDeclinesEveryRequest)
{
    char file[] = "/some/comic.cbz";
    EXPECT_EQ(ListLoad(NULL, NULL, 0), nullptr);
    EXPECT_EQ(ListLoad(GetDesktopWindow(), file, 7), nullptr);
}

TEST(Exports, PreviewIgnoresItsLastTwoArguments)
{
    ScopedTempDirectory temp;
    std::string path = FixturePath("comics/captain-science-001.cbz");
    char content[1024];
    memset(content, 'x', sizeof content);
    BitmapShot plain = TakeBitmap(ListGetPreviewBitmap(&path[0], 96, 96, NULL, 0));
    ASSERT_TRUE(plain.valid);
    EXPECT_TRUE(TakeBitmap(ListGetPreviewBitmap(&path[0], 96, 96, content, sizeof content)) == plain);
    EXPECT_TRUE(TakeBitmap(ListGetPreviewBitmap(&path[0], 96, 96, content, -5)) == plain);
    EXPECT_TRUE(temp.Leftovers().empty());
}

// Requests that can have no bitmap: no file name, or a box with nothing in
// it (a side of 0, or a height whose doubling wraps to 0). Null, never a
// bitmap of a side of 0 (which Windows answers with its shared stock
// bitmap), and no temporary file is made for them.
TEST(Exports, NoNameOrAnEmptyBoxGivesNull)
{
    ScopedTempDirectory temp;
    std::string path = FixturePath("comics/captain-science-001.cbz");
    EXPECT_EQ(ListGetPreviewBitmap(NULL, 96, 96, NULL, 0), nullptr);
    for (const auto &box : {std::make_pair(0, 96), std::make_pair(96, 0), std::make_pair(96, INT32_MIN),
                            std::make_pair(INT32_MIN, INT32_MIN)})
        EXPECT_EQ(ListGetPreviewBitmap(&path[0], box.first, box.second, NULL, 0), nullptr)
            << box.first << "x" << box.second;
    EXPECT_TRUE(temp.Leftovers().empty());
}

}  // namespace
