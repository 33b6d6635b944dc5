// .Call entry for placing new objects in a fitted configuration, side by
// side on a given number of threads.
#include "r_binding.h"

#include "placement.h"

using namespace tavimor_r;

// Places new objects in a fitted configuration and returns their coordinates with per-object
// results. Four matrices are converted and held here, the core works on views of them, and its
// vectors are then copied into R ones. The thread count comes as an argument, not from the option
// that the fixed routines read.
extern "C" SEXP _Tavimor_place(SEXP conf, SEXP dissim, SEXP targets, SEXP weights,
                               SEXP criterion, SEXP norm, SEXP length, SEXP max_iter, SEXP tol,
                               SEXP step_tol, SEXP memory_size, SEXP window, SEXP threads) {
    return guarded([&]() -> SEXP {
        Rcpp::RObject result;
        // Held outside the conversion step, because the views in the input do not keep R's
        // matrices alive; these must last until the core has returned.
        Rcpp::RObject conf_, dissim_, targets_, weights_;
        tavimor::PlacementInput in;
        EngineArgs settings;
        int threads_ = 0;
        convert_protected([&] {
            conf_ = numeric_matrix(conf);
            dissim_ = numeric_matrix(dissim);
            targets_ = numeric_matrix(targets);
            weights_ = numeric_matrix(weights);
            in.criterion = int_value(criterion);
            in.norm = double_value(norm);
            in.length = double_value(length);
            // no progress table: a placement prints nothing
            settings.convert(max_iter, tol, step_tol, Rf_ScalarInteger(0), memory_size, window);
            threads_ = int_value(threads);
        });
        // The views are taken only once every conversion has succeeded.
        in.conf = ProblemArgs::matrix(conf_);
        in.dissim = ProblemArgs::matrix(dissim_);
        in.targets = ProblemArgs::matrix(targets_);
        in.weights = ProblemArgs::matrix(weights_);
        RHost host;
        const tavimor::PlacementResult r =
            tavimor::place_objects(in, settings.options(), host, threads_);
        // Each row of dissim is one new object, so 5 rows and a configuration of 2 columns give a
        // 5 by 2 result.
        const int m = in.dissim.nrow, p = in.conf.ncol;
        result = unwind_protected([&]() -> SEXP {
            SEXP out = PROTECT(named_list({"conf", "value", "largest", "iter", "converged"}));
            SET_VECTOR_ELT(out, 0, real_matrix(r.conf, m, p));
            SET_VECTOR_ELT(out, 1, real_vector(r.value));
            SET_VECTOR_ELT(out, 2, real_vector(r.largest));
            // Stored in out before the next allocation, which could otherwise collect it.
            SEXP iter = Rf_allocVector(INTSXP, m);
            SET_VECTOR_ELT(out, 3, iter);
            SEXP converged = Rf_allocVector(LGLSXP, m);
            SET_VECTOR_ELT(out, 4, converged);
            for (int k = 0; k < m; ++k) {
                INTEGER(iter)[k] = r.iter[static_cast<std::size_t>(k)];
                // R keeps logicals as ints, so the flag is written as 0 or 1.
                LOGICAL(converged)[k] = r.converged[static_cast<std::size_t>(k)];
            }
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
