// Names as the command shows them: nothing in a name may end the line or
// reach the terminal as a control sequence, and ordinary text stays as it is.
#include "desktop/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(Messages, PrintableNameEscapesControlsAndBrokenUtf8Only)
{
    struct Case {
        const char *name;
        const char *shown;
    } cases[] = {
        {"comics/Été 1.cbz", "comics/Été 1.cbz"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"back\\slash", "back\\\\slash"},
        // C1 controls in UTF-8 (U+009B is a CSI), then U+00A0, the first
        // character past them.
        {"\xc2\x9b" "1m\xc2\x80\xc2\xa0", "\\xc2\\x9b1m\\xc2\\x80\xc2\xa0"},
        // Not UTF-8: a lone continuation, a lead cut short, an overlong '/',
        // a surrogate; a four-byte character passes.
        {"\x80 \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf0\x9f\x93\x9a",
         "\\x80 \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 \xf0\x9f\x93\x9a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

}  // namespace
