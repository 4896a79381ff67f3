// Writes every hostile case's archive into a folder, with a list of them, so
// that checks elsewhere (the Windows plugins under Wine) run the same table.
//
//   write_hostile_cases DIR
//
// DIR/cases.tsv has a line per case: the archive's name, the box (WxH, the
// case's --size or the file manager's usual 96x96) and the outcome the
// plugin's pipeline must give (0: a thumbnail, 1: none, -1: either way).
// Every case is written, those of kinds or covers only the desktop reads
// too: the plugins meet such files as well, and must end on them in time.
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
        std::string box = "96x96";
        for (size_t i = 0; i < c.options.size(); i++) {
            if (c.options[i] == "--size" && i + 1 < c.options.size()) {
                box = c.options[++i];
            } else {
                fprintf(stderr, "write_hostile_cases: %s: no box for option %s\n", c.name.c_str(),
                        c.options[i].c_str());
                return 1;
            }
        }
        if (!WriteWholeFile(dir + "/" + c.name, c.archive)) {
            fprintf(stderr, "write_hostile_cases: cannot write %s\n", c.name.c_str());
            return 1;
        }
        fprintf(list, "%s\t%s\t%d\n", c.name.c_str(), box.c_str(), c.pluginStatus);
    }
    return fclose(list) == 0 ? 0 : 1;
}
