// A DLL that is not a Firebird client: it loads, but has no fb_get_master_interface.
extern "C" __declspec(dllexport) int zv_nada() { return 0; }
