// A library of our own for the faulty module to need.
#if defined(_WIN32)
#define HELPER_EXPORT __declspec(dllexport)
#else
#define HELPER_EXPORT __attribute__((visibility("default")))
#endif

HELPER_EXPORT int velmora_tables_helper_value() { return 7; }
