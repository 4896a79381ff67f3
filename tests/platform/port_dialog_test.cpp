// MessageBoxA on Linux: the text on standard error, its line ends kept and
// any other control character (an archive name may hold one) escaped.
#include "platform/port/port_win32.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

TEST(PortDialog, MessageGoesToStandardErrorWithControlsEscaped)
{
    TempDir dir;
    std::string captured = dir.file("stderr");
    fflush(stderr);
    int saved = dup(2);
    int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    int answer = MessageBoxA(NULL, "file : \n/x/\x1b[2J\r\x7f.cbr\n\ndetail", NULL, MB_OK);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(answer, 1);
    std::vector<unsigned char> bytes = ReadWholeFile(captured);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "file : \n/x/\\x1b[2J\\x0d\\x7f.cbr\n\ndetail\n");
}

}  // namespace
