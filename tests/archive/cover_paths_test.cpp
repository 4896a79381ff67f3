// The two ways a cover leaves its archive, into a file (the plugin's) and as
// a stream (the desktop's), agree on every archive under every rule: the
// same kind, verdict and status, and the same bytes.
#include "archive/cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_zip.h"

namespace {

// Gathers everything the stream path hands out, so it can be compared with the file that the other
// path writes.
struct Streamed {
    std::vector<unsigned char> bytes;
};

// This is the callback ReadCover calls; context is the Streamed to fill, and it keeps reading
// until ReadCoverStream returns 0.
void Collect(void *context, CoverStream *stream)
{
    Streamed *streamed = static_cast<Streamed *>(context);
    unsigned char block[7000];  // not a power of two, so reads end anywhere
    for (size_t got; (got = ReadCoverStream(stream, block, sizeof block)) > 0;)
        streamed->bytes.insert(streamed->bytes.end(), block, block + got);
}

// The fixtures plus archives built here, one for each failure: a bad CRC, a truncated deflate
// stream, encryption, a non-JPEG first page, an empty cover, a zip bomb and a cut RAR.
std::vector<std::string> Archives(const TempDir &dir)
{
    std::vector<std::string> paths;
    for (const char *fixture : {"comics/captain-science-001.cbz", "comics/captain-science-001-comment.cbr",
                                "comics/macos-resource-fork.cbz", "comics/empty.cbz", "comics/no-images.cbz",
                                "rar/testfile.rar3.cbr", "rar/testfile.rar3.solid.cbr", "rar/testfile.rar5.cbr",
                                "rar/testfile.rar5.solid.cbr", "rar/testfile.txt"})
        paths.push_back(FixturePath(fixture));
    // This uses EXPECT because an ASSERT cannot return from a lambda that returns void.
    auto add = [&](const char *name, const std::vector<unsigned char> &bytes) {
        paths.push_back(dir.file(name));
        EXPECT_TRUE(WriteWholeFile(paths.back(), bytes));
    };
    RawZipEntry crc = StoredRawEntry("a.jpg", std::string(3000, 'j'));
    // Flipping one bit of the recorded CRC makes it disagree with the stored data.
    crc.crc ^= 1;
    add("crc.cbz", BuildRawZip({crc}));
    RawZipEntry cut = DeflatedZerosEntry("a.jpg", "head", 1);
    // Halving the compressed data cuts the deflate stream off mid-way.
    cut.data.resize(cut.data.size() / 2);
    add("truncated.cbz", BuildRawZip({cut}));
    add("locked.cbz", BuildTestZip({TestZipEntry("a.jpg", std::string(500, 'x')).Encrypted("key")}));
    // a.png sorts first, so the two rule sets reach different verdicts on the same archive.
    add("png-first.cbz", BuildTestZip({{"b.jpg", "jpeg"}, {"a.png", "png"}, {"c.webp", "webp"}}));
    add("webp-first.cbz", BuildTestZip({{"b.jpg", "jpeg"}, {"a.webp", "webp"}}));
    add("empty-cover.cbz", BuildTestZip({{"a.jpg", ""}}));
    // Two MiB and a little of zeros behind a page, past the ceiling below.
    add("bomb.cbz", BuildRawZip({DeflatedZerosEntry("a.jpg", "page", 2)}));
    std::vector<unsigned char> rar = ReadWholeFile(FixturePath("rar/testfile.rar5.cbr"));
    rar.resize(100);
    // Only the first 100 bytes of a valid RAR are kept.
    add("cut.cbr", rar);
    return paths;
}

TEST(CoverPaths, FileAndStreamAgree)
{
    TempDir dir;
    Budgets budgets = kBudgets;
    // The ceiling is lowered to 1 MiB, so bomb.cbz's two MiB is over it.
    budgets.coverBytes = 1u << 20;
    const std::string temp = dir.file("fsc9.tmp");
    for (const std::string &archive : Archives(dir)) {
        for (const CoverRules *rules : {&kPluginCoverRules, &kDesktopCoverRules}) {
            SCOPED_TRACE(archive + (rules == &kPluginCoverRules ? " plugin" : " desktop"));
            const CoverPolicy policy = {rules, &budgets, nullptr};
            // The temp file is emptied before each extraction, so bytes left from an earlier
            // archive cannot match by accident.
            ASSERT_TRUE(WriteWholeFile(temp, {}));
            const CoverResult file = ExtractCover(&policy, archive.c_str(), temp.c_str());
            Streamed streamed;
            const CoverResult stream = ReadCover(&policy, archive.c_str(), Collect, &streamed);
            EXPECT_EQ(file.kind, stream.kind);
            EXPECT_EQ(file.verdict, stream.verdict);
            // Status is compared only for an extracted cover.
            if (file.verdict != Extracted)
                continue;
            EXPECT_EQ(file.status, stream.status);
            // Bytes are compared only when the status says the cover can be decoded.
            if (CoverIsDecodable(file.status)) {
                EXPECT_EQ(ReadWholeFile(temp), streamed.bytes);
            }
        }
    }
}

}  // namespace
