// Libraries loaded on first use, through the dynamic linker.
#include "platform/shared_library.h"

#include <dlfcn.h>

void *OpenSharedLibrary(const char *soname)
{
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void *FindSharedCall(void *library, const char *name)
{
    return library ? dlsym(library, name) : nullptr;
}
