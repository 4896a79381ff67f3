// The plugin's reports of a damaged RAR archive: the message box's frame and
// the library's texts by code.
#include "plugin/archive_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the whole stderr text expected when nothing is cut. The fixed part is 127 characters with
// this detail, so a 1900-character path gives 2027 characters, inside the 2047 limit.
std::string Box(const std::string &detail, const std::string &path)
{
    return "Error From Folioscope for file : \n" + path + "\n\n" + detail +
           "\n\nPlease report to author (including the problematic file if possible).\n";
}

TEST(ReportArchiveError, TextIsBoundedWhateverThePath)
{
    // 1900 stays under the limit and 2100 and 5000 go over, while 0 checks an empty path.
    for (size_t length : {0u, 1900u, 2100u, 5000u}) {
        SCOPED_TRACE(length);
        std::string path(length, 'd');
        testing::internal::CaptureStderr();
        ReportArchiveError(path.c_str(), "OutProcessFileError");
        std::string shown = testing::internal::GetCapturedStderr();
        if (length <= 1900) {
            EXPECT_EQ(shown, Box("OutProcessFileError", path));
        } else {
            // Cut to the 2047 characters the buffer holds, then the port's line end.
            ASSERT_EQ(shown.size(), 2048u);
            // Thirty-five characters are the 34-character first line plus the first character of
            // the path, which shows that the cut falls at the end.
            EXPECT_EQ(shown.substr(0, 35), "Error From Folioscope for file : \n" + path.substr(0, 1));
            EXPECT_EQ(shown.back(), '\n');
        }
    }
}

TEST(PrintRarErrorText, TextsByCode)
{
    // Only codes 12 to 21 have texts. An empty text means nothing is printed, as for 20 and for
    // every code outside that range.
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {12, "CRC error"},        {13, "Bad volume"},  {14, "Unknown archive format"},
        {15, "Volume open error"}, {16, "File create error"}, {17, "File close error"},
        {18, "Read error"},       {19, "Write error"}, {20, ""},
        {21, "Unknown error"},    {0, ""},   {10, ""}, {11, ""}, {22, ""}, {-1, ""}, {268, ""},
    };
    for (const Case &c : cases) {
        // Stdout is captured per code, so each text is checked alone.
        testing::internal::CaptureStdout();
        PrintRarErrorText(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.code;
    }
}

} // namespace
