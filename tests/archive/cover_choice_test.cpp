// Cover selection: the entry-name collation, the image classification and the
// selection with its verdict.
#include "archive/cover_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(CompareEntryNames, Examples)
{
    const std::string e9 = "\xE9x.jpg", b80 = "\x80", bff = "\xFF", b01 = "\x01";
    struct Case {
        std::string first, second;
        int expected;
    } cases[] = {
        {"a.jpg", "A.JPG", 0},
        {"", "", 0},
        {"page.jpg", "page_1.jpg", -1},   // '.' before '_'
        {"page 2.jpg", "page.jpg", -1},   // space before '.'
        {"page-1.jpg", "page.jpg", 1},    // '-' is no separator
        {"abc", "abc.jpg", 1},            // a separator sorts before the end
        {"abc/x.jpg", "abc", -1},
        {"abc", "abcd", -1},              // the end sorts before other characters
        {"", "/", 1},
        {"", "a", -1},
        {"a\\b.jpg", "a/b.jpg", 1},       // '/' before the backslash
        {"a\\b.jpg", "a b.jpg", -1},      // the backslash before the space
        {"a.jpg", "a_b.jpg", -1},
        {"a_b.jpg", "a", -1},             // '_' before the end
        {"z.jpg", "[x].jpg", -1},         // letters compare as capitals
        {"a/z.jpg", "a b.jpg", -1},
        {"a/z.jpg", "a.jpg", -1},
        {"10.jpg", "9.jpg", -1},          // digit by digit
        {e9, "a.jpg", -1},                // high bytes before ASCII
        {e9, ".jpg", 1},
        {b80, bff, -1},                   // signed: 0x80 is the lowest
        {bff, b01, -1},
        {"", b80, -1},                    // the end before high bytes
        {"\xE9", "\xC9", 1},              // accented letters are not folded
        {"^", "z", 1},
        {"`", "Z", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first + " | " + c.second);
        EXPECT_EQ(CompareEntryNames(c.first.c_str(), c.second.c_str()), c.expected);
        EXPECT_EQ(CompareEntryNames(c.second.c_str(), c.first.c_str()), -c.expected);
    }
}

// Random names from the characters that decide the order: the order is
// antisymmetric and transitive, and says equal exactly where the names are
// equal once a-z are taken as capitals.
TEST(CompareEntryNames, IsATotalOrderOverFoldedNames)
{
    const std::string alphabet = std::string("/\\ ._aAbBzZ09[`~-") + "\x80\xE9\xFF\x01";
    std::mt19937 random(20261213);
    auto randomName = [&]() {
        std::string name(random() % 5, ' ');
        for (char &c : name)
            c = alphabet[random() % alphabet.size()];
        return name;
    };
    auto folded = [](std::string name) {
        for (char &c : name)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 32);
        return name;
    };
    auto compare = [](const std::string &a, const std::string &b) {
        return CompareEntryNames(a.c_str(), b.c_str());
    };

    for (int round = 0; round < 20000; round++) {
        std::string a = randomName(), b = randomName(), c = randomName();
        // Case twins of a, so that equal pairs are common.
        std::string twin = a;
        for (char &ch : twin)
            if (random() % 2 && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')))
                ch ^= 0x20;
        for (const std::string *other : {&b, &twin}) {
            int ab = compare(a, *other);
            ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
            ASSERT_EQ(compare(*other, a), -ab) << a << " | " << *other;
            ASSERT_EQ(ab == 0, folded(a) == folded(*other)) << a << " | " << *other;
        }
        int ab = compare(a, b), bc = compare(b, c), ac = compare(a, c);
        if (ab <= 0 && bc <= 0) {
            ASSERT_LE(ac, 0) << a << " | " << b << " | " << c;
        }
        if (ab >= 0 && bc >= 0) {
            ASSERT_GE(ac, 0) << a << " | " << b << " | " << c;
        }
    }
}

TEST(ClassifyImageName, Examples)
{
    struct Case {
        const char *name;
        ImageKind expected;
    } cases[] = {
        {"x.JPG", Jpeg},   {"x.jpeg", Jpeg},   {"JPEG", Jpeg},      {".jpg", Jpeg},
        {"xjpeg", Jpeg},   {"a/Cover.Jpg", Jpeg}, {"scan.PNG", Png}, {"a/b.gif", Gif},
        {"jpg", NotImage}, {"", NotImage},     {"x.jpe", NotImage}, {"x.png.txt", NotImage},
        {"folder/", NotImage}, {"x.jfif", NotImage}, {"x.bmp", NotImage}, {"x.tif", NotImage},
        {"x_jpg", NotImage},
        // Mac metadata names still classify by their suffix; the selection
        // passes them over.
        {"__MACOSX/._a.jpg", Jpeg},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyImageName(c.name), c.expected) << c.name;
}

TEST(CoverChoice, SelectionAndVerdict)
{
    const std::string high = "\xFFz.jpg";
    struct Case {
        const char *title;
        std::vector<std::string> names;
        CoverDecision decision;
        int32_t ordinal;
        std::string chosen;
    } cases[] = {
        {"nothing offered", {}, CoverNone, -1, ""},
        {"no images", {"readme.txt", "folder/", "x.jpe"}, CoverNone, -1, ""},
        {"first image by name", {"Page02.jpg", "page01.JPG", "notes.txt"}, CoverExtract, 1, "page01.JPG"},
        {"png first makes it unsupported", {"b.jpg", "a.png", "c.jpg"}, CoverUnsupported, 1, "a.png"},
        {"gif first", {"b.jpg", "a.gif"}, CoverUnsupported, 1, "a.gif"},
        {"first offered of equal names", {"Cover.jpg", "cover.jpg"}, CoverExtract, 0, "Cover.jpg"},
        {"high byte beats letters", {"z.jpg", high, "a.jpg"}, CoverExtract, 1, high},
        {"folder contents first", {"a.jpg", "a/002.jpg"}, CoverExtract, 1, "a/002.jpg"},
        {"c before i", {"images/001.jpg", "cover.jpg"}, CoverExtract, 1, "cover.jpg"},
        // Mac metadata is passed over wherever it sits.
        {"mac folder", {"__MACOSX/._a.jpg", "b.jpg"}, CoverExtract, 1, "b.jpg"},
        {"mac folder deeper", {"x/__MACOSX/a.jpg", "x/b.jpg"}, CoverExtract, 1, "x/b.jpg"},
        {"mac companion", {"._a.jpg", "b.png", "c.jpg"}, CoverUnsupported, 1, "b.png"},
        {"mac companion in folder", {"pages/._01.jpg", "pages/01.jpg"}, CoverExtract, 1, "pages/01.jpg"},
        {"mac companion, backslash", {"pages\\._01.jpg", "pages\\02.jpg"}, CoverExtract, 1, "pages\\02.jpg"},
        {"only mac metadata", {"__MACOSX/a.jpg", "._b.jpg"}, CoverNone, -1, ""},
        // Near misses are ordinary names.
        {"not the mac folder", {"__MACOSX2/a.jpg"}, CoverExtract, 0, "__MACOSX2/a.jpg"},
        {"dot underscore inside", {"a._b.jpg"}, CoverExtract, 0, "a._b.jpg"},
        {"underscore only", {"_a.jpg", "b.jpg"}, CoverExtract, 0, "_a.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        CoverChoice choice;
        CoverChoiceStart(&choice);
        for (size_t i = 0; i < c.names.size(); i++)
            CoverChoiceOffer(&choice, (int32_t)i, c.names[i].c_str());
        EXPECT_EQ(CoverChoiceVerdict(&choice), c.decision);
        EXPECT_EQ(choice.ordinal, c.ordinal);
        if (c.ordinal >= 0) {
            EXPECT_EQ(std::string(choice.name), c.chosen);
        }
    }
}

// The same offers under the plugin's rules and under rules that extract
// every image kind and count WebP, AVIF and JPEG XL pages: only the kinds of
// the cover and of the names that count change, never the collation.
TEST(CoverChoice, RulesDecideWhichCoversAreHandedOut)
{
    const CoverRules desktop = {0, 1, IMAGE_KIND_BIT(Webp) | IMAGE_KIND_BIT(Avif) | IMAGE_KIND_BIT(Jxl), 0};
    const CoverRules anyImageNoWebp = {0, 1, IMAGE_KIND_BIT(Avif) | IMAGE_KIND_BIT(Jxl), 0};
    const CoverRules webpOnly = {0, 1, IMAGE_KIND_BIT(Webp), 0};
    struct Case {
        const char *title;
        const CoverRules *rules;
        std::vector<std::string> names;
        CoverDecision decision;
        int32_t ordinal;
    } cases[] = {
        {"plugin: png cover", &kPluginCoverRules, {"b.jpg", "a.png"}, CoverUnsupported, 1},
        {"desktop: png cover", &desktop, {"b.jpg", "a.png"}, CoverExtract, 1},
        {"desktop: gif cover", &desktop, {"b.jpg", "a.GIF"}, CoverExtract, 1},
        {"plugin: webp is no page", &kPluginCoverRules, {"b.jpg", "a.webp"}, CoverExtract, 0},
        {"plugin: only webp", &kPluginCoverRules, {"a.webp", "b.WebP"}, CoverNone, -1},
        {"plugin: avif and jxl are no pages", &kPluginCoverRules, {"c.jpg", "a.avif", "b.jxl"}, CoverExtract, 0},
        {"plugin: only avif and jxl", &kPluginCoverRules, {"a.AVIF", "b.JXL"}, CoverNone, -1},
        {"desktop: webp page", &desktop, {"b.jpg", "a.WEBP"}, CoverExtract, 1},
        {"desktop: avif page", &desktop, {"b.jpg", "a.Avif", "c.jxl"}, CoverExtract, 1},
        {"desktop: jxl page", &desktop, {"b.avif", "a.JXL", "c.jpg"}, CoverExtract, 1},
        // The whole name decides, folder included: a folder's pages first.
        {"desktop: collation over kinds", &desktop, {"p.jpg", "p/2.avif", "p/10.jxl"}, CoverExtract, 2},
        {"webp pages need their rule", &anyImageNoWebp, {"b.gif", "a.webp"}, CoverExtract, 0},
        {"avif and jxl pages need theirs", &webpOnly, {"c.gif", "a.avif", "b.jxl"}, CoverExtract, 0},
        {"desktop: near misses", &desktop,
         {"xwebp", "a.webp.txt", "a.web", "avif", "jxl", "a.avi", "a.jx", "a.jxl.txt", "a_jxl", "a.avifs"},
         CoverNone, -1},
        {"desktop: mac metadata", &desktop, {"__MACOSX/a.webp", "._a.webp", "b.webp"}, CoverExtract, 2},
        {"desktop: mac metadata, new kinds", &desktop, {"__MACOSX/a.avif", "._a.jxl", "b.jxl"}, CoverExtract, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        CoverChoice choice;
        CoverChoiceStartWith(&choice, c.rules);
        for (size_t i = 0; i < c.names.size(); i++)
            CoverChoiceOffer(&choice, (int32_t)i, c.names[i].c_str());
        EXPECT_EQ(CoverChoiceVerdict(&choice), c.decision);
        EXPECT_EQ(choice.ordinal, c.ordinal);
    }
    struct Kind {
        const char *name;
        ImageKind desktopKind;
    } kinds[] = {{"p/01.webp", Webp}, {"p/01.avif", Avif}, {"p/01.jxl", Jxl}, {".JXL", Jxl}};
    for (const Kind &k : kinds) {
        EXPECT_EQ(ClassifyPageName(k.name, &desktop), k.desktopKind) << k.name;
        EXPECT_EQ(ClassifyPageName(k.name, &kDesktopCoverRules), k.desktopKind) << k.name;
        EXPECT_EQ(ClassifyPageName(k.name, &kPluginCoverRules), NotImage) << k.name;
        EXPECT_EQ(ClassifyImageName(k.name), NotImage) << k.name;
    }
    EXPECT_EQ(ClassifyPageName("p/01.Jpeg", &desktop), Jpeg);
}

// Names as long as the RAR library delivers them are compared whole.
TEST(CoverChoice, KeepsLongNamesWhole)
{
    std::string stem(1018, 'p');
    std::string later = stem + "b.jpg", earlier = stem + "a.jpg";
    ASSERT_EQ(later.size(), 1023u);
    CoverChoice choice;
    CoverChoiceStart(&choice);
    CoverChoiceOffer(&choice, 0, later.c_str());
    CoverChoiceOffer(&choice, 1, earlier.c_str());
    EXPECT_EQ(choice.ordinal, 1);
    EXPECT_EQ(std::string(choice.name), earlier);
}

} // namespace
