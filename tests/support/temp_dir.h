// A fresh directory for one test, removed with everything in it afterwards.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEMP_DIR_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

private:
    std::string path_;
};

// The whole file, or an empty vector when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string &path);
bool WriteWholeFile(const std::string &path, const std::vector<unsigned char> &bytes);
bool FileExists(const std::string &path);

// Path of a file under the shared fixtures folder, e.g. "rar/testfile.rar5.cbr".
std::string FixturePath(const std::string &relative);

#endif
