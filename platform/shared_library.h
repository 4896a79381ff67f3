// Libraries loaded when they are first needed rather than when the program
// starts: a program run once per file pays for every library it links at
// each start, and those that only some files need (the AVIF and JPEG XL
// decoders, with their codecs) would cost every run of the command.
//
//   #define CALLS(X) X(avifDecoderCreate) X(avifDecoderDestroy)
//   struct Calls { SHARED_CALL_FIELD... };
//   library = OpenSharedLibrary(SONAME); calls.name = FindSharedCall(library, "name")
#ifndef FOLIOSCOPE_PLATFORM_SHARED_LIBRARY_H
#define FOLIOSCOPE_PLATFORM_SHARED_LIBRARY_H

// The library of that soname, loaded now with all its calls bound, or null.
// It stays loaded for the rest of the process.
void *OpenSharedLibrary(const char *soname);

// A call of a library OpenSharedLibrary gave, or null when it has none.
void *FindSharedCall(void *library, const char *name);

// A table of calls of one library, filled at its first use: declare the
// calls as a list, X(name) each, and the table is a struct with one field
// per call, of the call's own type.
#define FOLIOSCOPE_SHARED_CALL_FIELD(name) decltype(&::name) name;
#define FOLIOSCOPE_SHARED_CALL_FIND(name)                                                         \
    if (!(calls->name = reinterpret_cast<decltype(&::name)>(FindSharedCall(library, #name))))     \
        return false;

#endif
