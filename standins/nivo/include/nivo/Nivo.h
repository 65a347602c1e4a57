#pragma once

// Stand-in of the product-identification library: the two entry points that
// the recorder and GetNivo64 look up by name. Texts are NUL-terminated UTF-16;
// a returned text stays valid while the library is loaded and is never freed
// by the caller. Null means no answer.
//
// The answers come from a data file of the stand-in's own: the file named by
// $NIVO_STANDIN_DATA, else "nivo-values.txt" beside the library. Its lines:
//   @package            the XML lines that follow answer getNivoPackage
//   @value NAME         the XML lines that follow answer getNivoValue(NAME);
//                       names are compared without regard to ASCII case
// Lines before the first marker are ignored. The file is read on every call,
// so that it may change while the library is loaded. Any thread may call.

extern "C" {

typedef const char16_t *(*GetNivoValueFunction)(const char16_t *valueName);
typedef const char16_t *(*GetNivoPackageFunction)();

__attribute__((visibility("default"))) const char16_t *getNivoValue(const char16_t *valueName);
__attribute__((visibility("default"))) const char16_t *getNivoPackage();
}
