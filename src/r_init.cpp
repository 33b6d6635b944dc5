// Registration of the .Call routines; symbols are found only through it.
#include <R_ext/Rdynload.h>

#include "r_routines.h"
#include "runs.h"

static const R_CallMethodDef call_entries[] = {
    {"_Tavimor_mdscale_engine", (DL_FUNC)&_Tavimor_mdscale_engine, 17},
    {"_Tavimor_mdscale_evalgrad", (DL_FUNC)&_Tavimor_mdscale_evalgrad, 11},
    {"_Tavimor_mdscale_runs", (DL_FUNC)&_Tavimor_mdscale_runs, 19},
    {"_Tavimor_transformation", (DL_FUNC)&_Tavimor_transformation, 11},
    {"_Tavimor_place", (DL_FUNC)&_Tavimor_place, 13},
    {"_Tavimor_tables", (DL_FUNC)&_Tavimor_tables, 0},
    {NULL, NULL, 0}};

extern "C" void R_init_Tavimor(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}

// The worker threads kept between calls end before the code they run is
// unloaded.
extern "C" void R_unload_Tavimor(DllInfo*) { tavimor::stop_worker_threads(); }
