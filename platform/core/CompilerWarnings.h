// Turning one GCC warning off for a few lines, where it is known to be wrong there: the sites
// say why. Other compilers (the fuzz build's clang) see nothing.
#pragma once

#define ZV_PRAGMA(Text) _Pragma(#Text)
#if defined(__GNUC__) && !defined(__clang__)
#define ZV_GCC_WARNING_OFF(Name) ZV_PRAGMA(GCC diagnostic push) ZV_PRAGMA(GCC diagnostic ignored Name)
#define ZV_GCC_WARNING_ON ZV_PRAGMA(GCC diagnostic pop)
#else
#define ZV_GCC_WARNING_OFF(Name)
#define ZV_GCC_WARNING_ON
#endif

// The reasons met so far, written once:
// - "-Wrestrict" (GCC 12 at -O2 and above): copying a string literal into a std::string
//   (assignment, "x" + s, insert) is reported as an overlapping memcpy inside the standard
//   library's own code; it cannot overlap (GCC bug 105651, fixed in GCC 13).
// - "-Wsubobject-linkage": a class declared in a header and defined only in one source holds
//   members of that source's unnamed-namespace types. GCC stays quiet for a type defined in the
//   file it compiles, but the unity build compiles each source included into another, so the
//   same definition is reported there.
