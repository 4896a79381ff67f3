// A main for a fuzz target without libFuzzer: every file named, or found in a
// folder named, is handed to LLVMFuzzerTestOneInput once, in name order. A
// run that finds no input fails, so an empty or misplaced seed folder is seen.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static void Collect(const std::string &path, std::vector<std::string> *inputs)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        inputs->push_back(path);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        Collect(path + "/" + name, inputs);
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++)
        Collect(argv[i], &inputs);
    if (inputs.empty()) {
        fprintf(stderr, "no input found\n");
        return 1;
    }
    for (const std::string &path : inputs) {
        FILE *file = fopen(path.c_str(), "rb");
        if (!file) {
            fprintf(stderr, "%s: cannot be read\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(file);
        static const uint8_t kNothing = 0;  // libFuzzer never passes null either
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
        printf("replayed %s (%zu bytes)\n", path.c_str(), bytes.size());
    }
    printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
