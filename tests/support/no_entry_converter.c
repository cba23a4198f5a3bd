/* A library that loads but has no Tab_To_Mif entry. */
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    int Something_Else(void) {
    return 0;
}
