// The .Call routines of the binding, for their sources and the registration
// (r_init.cpp), which needs R's types only.
#ifndef TAVIMOR_R_ROUTINES_H
#define TAVIMOR_R_ROUTINES_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// The two fixed routines and the many runs (r_engine.cpp, r_evalgrad.cpp,
// r_runs.cpp).
extern "C" {
SEXP _Tavimor_mdscale_engine(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j, SEXP n_points,
                             SEXP conf, SEXP criterion, SEXP tie_mode, SEXP target_products,
                             SEXP product_weights, SEXP point_weights, SEXP max_iter, SEXP tol,
                             SEXP step_tol, SEXP trace, SEXP memory_size, SEXP window);
SEXP _Tavimor_mdscale_evalgrad(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                               SEXP n_points, SEXP conf, SEXP criterion, SEXP tie_mode,
                               SEXP target_products, SEXP product_weights, SEXP point_weights);
SEXP _Tavimor_mdscale_runs(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j, SEXP n_points,
                           SEXP starts, SEXP criterion, SEXP tie_mode, SEXP target_products,
                           SEXP product_weights, SEXP point_weights, SEXP max_iter, SEXP tol,
                           SEXP step_tol, SEXP trace, SEXP memory_size, SEXP window,
                           SEXP threads, SEXP max_width);
// New objects placed in a fitted configuration (r_place.cpp).
SEXP _Tavimor_place(SEXP conf, SEXP dissim, SEXP targets, SEXP weights, SEXP criterion,
                    SEXP norm, SEXP length, SEXP max_iter, SEXP tol, SEXP step_tol,
                    SEXP memory_size, SEXP window, SEXP threads);
// The core's tables of codes (r_tables.cpp).
SEXP _Tavimor_tables();
// The fitted transformation of criteria 7 and 8 (r_transformation.cpp).
SEXP _Tavimor_transformation(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                             SEXP n_points, SEXP conf, SEXP criterion, SEXP tie_mode,
                             SEXP target_products, SEXP product_weights, SEXP point_weights);
}

#endif
