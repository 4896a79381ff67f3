// Writes every hostile case's archive into a folder, with a list of them, so
// that checks elsewhere (the Windows plugins under Wine) run the same table,
// less the cases only the desktop forms decode.
//
//   write_hostile_cases DIR
//
// DIR/cases.tsv has a line per case: the archive's name, the box (WxH, the
// case's --size or the file manager's usual 96x96) and the outcome wanted
// (0: a valid archive that must give its thumbnail, -1: either way). Cases
// of the kinds only the desktop reads are left out: the plugins never read
// them.
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/hostile/hostile_cases.h"
#include "tests/support/temp_dir.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: write_hostile_cases DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    FILE *list = fopen((dir + "/cases.tsv").c_str(), "w");
    if (!list) {
        fprintf(stderr, "write_hostile_cases: cannot write in %s\n", argv[1]);
        return 1;
    }
    for (const HostileCase &c : HostileCases()) {
        // The plugins never read these archives or decode these covers.
        if (c.desktopOnly)
            continue;
        std::string box = "96x96";
        int wanted = c.exitStatus;
        for (size_t i = 0; i + 1 < c.options.size(); i++) {
            if (c.options[i] == "--size")
                box = c.options[i + 1];
        }
        for (const std::string &option : c.options) {
            if (option == "--smooth") {
                wanted = -1;
            } else if (option.compare(0, 2, "--") == 0 && option != "--size") {
                fprintf(stderr, "write_hostile_cases: %s: no box for option %s\n", c.name.c_str(),
                        option.c_str());
                return 1;
            }
        }
        if (!WriteWholeFile(dir + "/" + c.name, c.archive)) {
            fprintf(stderr, "write_hostile_cases: cannot write %s\n", c.name.c_str());
            return 1;
        }
        fprintf(list, "%s\t%s\t%d\n", c.name.c_str(), box.c_str(), wanted);
    }
    return fclose(list) == 0 ? 0 : 1;
}
