// Requests on many threads at once: the same bitmaps as one after another.
#include "plugin/exports.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/test_zip.h"

namespace {

TEST(Threads, ConcurrentRequestsGiveTheSameBitmapsAsSequentialOnes)
{
    TempDir work;
    ScopedTempDirectory temp;
    std::vector<std::string> archives = {
        FixturePath("comics/captain-science-001.cbz"),
        FixturePath("comics/captain-science-001-comment.cbr"),
        FixturePath("rar/testfile.rar5.cbr"),
        FixturePath("rar/testfile.rar3.cbr"),
    };
    // Six generated archives are added. p1.jpg sorts first and is the cover, each with its own
    // seed, while p2.jpg is the same in every archive.
    const uint32_t sizes[][2] = {{400, 300}, {150, 100}, {1000, 701}, {50, 50}, {995, 1000}, {300, 900}};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string path = work.file("made" + std::to_string(i) + ".cbz");
        ASSERT_TRUE(WriteTestZip(path, {{"p2.jpg", JpegOfSize(64, 64, 99)},
                                    {"p1.jpg", JpegOfSize(sizes[i][0], sizes[i][1], (uint32_t)i + 1)}}));
        archives.push_back(path);
    }

    // Expected bitmaps come from sequential requests made before any thread starts.
    std::vector<BitmapShot> expected;
    for (std::string &path : archives) {
        expected.push_back(TakeBitmap(ListGetPreviewBitmap(&path[0], 96, 96, NULL, 0)));
        ASSERT_TRUE(expected.back().valid) << path;
    }

    const int threadCount = 8, rounds = 3;
    std::vector<std::vector<BitmapShot>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; r++)
                for (size_t k = 0; k < archives.size(); k++) {
                    // Thread t starts t archives further along, so different threads ask for
                    // different archives at the same moment.
                    std::string path = archives[(k + (size_t)t) % archives.size()];
                    results[t].push_back(TakeBitmap(ListGetPreviewBitmap(&path[0], 96, 96, NULL, 0)));
                }
        });
    for (std::thread &thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; t++) {
        ASSERT_EQ(results[t].size(), archives.size() * rounds);
        for (size_t i = 0; i < results[t].size(); i++) {
            // This undoes the rotation: result i came from k = i % size, shifted by t.
            size_t which = (i % archives.size() + (size_t)t) % archives.size();
            EXPECT_TRUE(results[t][i] == expected[which])
                << "thread " << t << ", " << archives[which];
        }
    }
    // After all 8 x 3 rounds, nothing may remain in the temporary directory.
    EXPECT_TRUE(temp.Leftovers().empty());
}

}  // namespace
