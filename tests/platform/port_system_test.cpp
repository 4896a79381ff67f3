// The port's platform family, temporary directory and temporary files.
#include "platform/port/port_win32.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>

namespace {

// Sets TMPDIR for one test and puts the old value back.
class ScopedTmpDir {
public:
    // A null value unsets TMPDIR rather than setting it empty, because the cases test both states.
    explicit ScopedTmpDir(const char *value)
    {
        const char *old = getenv("TMPDIR");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    // Puts back the exact earlier state, including unsetting TMPDIR if it was unset before.
    ~ScopedTmpDir()
    {
        if (hadOld_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Tells an unset variable from one set to empty, which old_ alone cannot.
    bool hadOld_ = false;
    std::string old_;
};

TEST(PortSystem, VersionAnswersNtFamilyUnlessToldOtherwise)
{
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    // 148 is accepted and left as given. The 100 on the last call is refused.
    info.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwOSVersionInfoSize, 148u);

    PortSetNtFamily(0);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_NE(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    // The family switch is process-wide, so it is set back to 1 to give the NT answer seen at the
    // start.
    PortSetNtFamily(1);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);

    info.dwOSVersionInfoSize = 100;  // a record too small for the answer
    EXPECT_FALSE(GetVersionExA(&info));
}

TEST(PortSystem, TempPathComesFromTmpdirWithATrailingSlash)
{
    struct Case {
        const char *tmpdir;
        const char *expected;
    } cases[] = {
        {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"}, {nullptr, "/tmp/"}};
    for (const Case &c : cases) {
        ScopedTmpDir scoped(c.tmpdir);
        char buffer[246];
        DWORD length = GetTempPathA(sizeof buffer, buffer);
        EXPECT_STREQ(buffer, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
        // The length excludes the terminator; for example "/var/tmp/" gives 9.
        EXPECT_EQ(length, strlen(c.expected));
    }
}

TEST(PortSystem, TempPathTooLongForTheBufferIsNotWritten)
{
    // 301 characters plus slash and NUL need 303 bytes, more than 246. So the call returns 303 and
    // writes nothing.
    std::string longDir = "/" + std::string(300, 'd');
    ScopedTmpDir scoped(longDir.c_str());
    char buffer[246];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), longDir.size() + 2);  // slash and terminator
    EXPECT_EQ(buffer[0], 'x');
}

TEST(PortSystem, TempFileNameCreatesAFreshPrivateEmptyFile)
{
    TempDir dir;
    std::string prefix = dir.path() + "/";
    std::set<std::string> names;
    for (int i = 0; i < 3; i++) {
        char name[MAX_PATH];
        // A unique value of 0 lets the call choose the name, and each call makes a new file.
        ASSERT_NE(GetTempFileNameA(prefix.c_str(), "fsc", 0, name), 0u);
        std::string n = name;
        // The name starts with the directory, then the three-character prefix.
        ASSERT_EQ(n.compare(0, prefix.size() + 3, prefix + "fsc"), 0) << n;
        struct stat st;
        ASSERT_EQ(stat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // The file is made with mode 0600, open only to its owner.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 3u) << "a name was handed out twice";

    // A directory given without its trailing slash gets one.
    char name[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir.path().c_str(), "fsc", 0, name), 0u);
    EXPECT_EQ(std::string(name).compare(0, prefix.size(), prefix), 0) << name;
}

TEST(PortSystem, TempFileNameFailsCleanlyWhereNoFileCanBeMade)
{
    TempDir dir;
    std::string missing = dir.file("no-such-dir") + "/";
    // A 250-character component pushes the whole name past MAX_PATH.
    std::string tooLong = dir.path() + "/" + std::string(250, 'd') + "/";
    for (const std::string &directory : {missing, tooLong}) {
        char name[MAX_PATH];
        memset(name, 'x', sizeof name);
        EXPECT_EQ(GetTempFileNameA(directory.c_str(), "fsc", 0, name), 0u);
        // An empty name gives cleanup code nothing to delete.
        EXPECT_EQ(name[0], '\0') << "a failed call must leave no name to remove";
    }
}

// What an interrupted command removes: the temporary files still in use, its
// own listed files, and nothing that was already given back.
TEST(PortSystem, RemoveTempFilesTakesOnlyWhatIsStillListed)
{
    TempDir dir;
    char live[MAX_PATH], returned[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir.path().c_str(), "fsc", 0, live), 0u);
    ASSERT_NE(GetTempFileNameA(dir.path().c_str(), "fsc", 0, returned), 0u);
    // Deleting through DeleteFileA takes the name off the list, so the cleanup below leaves the
    // new file under that name alone.
    ASSERT_TRUE(DeleteFileA(returned));
    // Someone else's file under the name that was given back.
    ASSERT_TRUE(WriteWholeFile(returned, {'x'}));
    std::string own = dir.file("own.part"), forgotten = dir.file("forgotten.part");
    for (const std::string &path : {own, forgotten}) {
        ASSERT_TRUE(WriteWholeFile(path, {'y'}));
        // PortTrackTempFile returns 1 when it lists the path.
        ASSERT_EQ(PortTrackTempFile(path.c_str()), 1);
    }
    // Forgetting takes a path off the list without deleting the file.
    PortForgetTempFile(forgotten.c_str());

    // Removes each file still listed: live from GetTempFileNameA and own from PortTrackTempFile.
    PortRemoveTempFiles();
    EXPECT_FALSE(FileExists(live));
    EXPECT_FALSE(FileExists(own));
    EXPECT_TRUE(FileExists(returned));
    EXPECT_TRUE(FileExists(forgotten));
    // Clears these names from the process-wide list, so a later PortRemoveTempFiles call will not
    // act on them.
    PortForgetTempFile(own.c_str());
    PortForgetTempFile(live);
}

}  // namespace
