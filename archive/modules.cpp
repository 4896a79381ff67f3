// Every kind of archive the cover core reads, in the order their first bytes
// are tried. A new kind is a module of its own, listed here.
#include "archive/archive_module.h"

extern const ArchiveModule kZipModule, kRarModule, k7zModule, kTarModule;

const ArchiveModule *const kArchiveModules[] = {
    &kZipModule,
    &kRarModule,
    &k7zModule,
    &kTarModule,
    NULL,
};
