/* A library that imports from the Visual C++ runtime, which a clean Windows
   does not have: the release check must refuse it. */
__declspec(dllimport) int __cdecl foreign_function(void);

__declspec(dllexport) int __cdecl uses_foreign_function(void) { return foreign_function(); }
