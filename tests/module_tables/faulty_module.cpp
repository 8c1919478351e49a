// A module that breaks both rules the table check enforces: it exports a second symbol
// and needs a library of its own. The check must reject it.
#if defined(_WIN32)
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif

int velmora_tables_helper_value();

extern "C" FAULTY_EXPORT int _mod_descrip;
int _mod_descrip = 0;

extern "C" FAULTY_EXPORT int velmora_extra_export() { return velmora_tables_helper_value(); }
