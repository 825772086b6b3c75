/* A library with nothing in it but its resources. */
__declspec(dllexport) int release_check_fixture = 1;
