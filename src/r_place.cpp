// .Call entry for placing new objects in a fitted configuration, side by
// side on a given number of threads.
#include "r_binding.h"

#include "placement.h"

using namespace tavimor_r;

extern "C" SEXP _Tavimor_place(SEXP conf, SEXP dissim, SEXP targets, SEXP weights,
                               SEXP criterion, SEXP norm, SEXP length, SEXP max_iter, SEXP tol,
                               SEXP step_tol, SEXP memory_size, SEXP window, SEXP threads) {
    BEGIN_RCPP
    Rcpp::RObject result;
    Rcpp::RObject conf_, dissim_, targets_, weights_;
    tavimor::PlacementInput in;
    EngineArgs settings;
    int threads_ = 0;
    convert_protected([&] {
        conf_ = Rcpp::NumericMatrix(conf);
        dissim_ = Rcpp::NumericMatrix(dissim);
        targets_ = Rcpp::NumericMatrix(targets);
        weights_ = Rcpp::NumericMatrix(weights);
        in.criterion = Rcpp::as<int>(criterion);
        in.norm = Rcpp::as<double>(norm);
        in.length = Rcpp::as<double>(length);
        // no progress table: a placement prints nothing
        settings.convert(max_iter, tol, step_tol, Rf_ScalarInteger(0), memory_size, window);
        threads_ = Rcpp::as<int>(threads);
    });
    in.conf = ProblemArgs::matrix(conf_);
    in.dissim = ProblemArgs::matrix(dissim_);
    in.targets = ProblemArgs::matrix(targets_);
    in.weights = ProblemArgs::matrix(weights_);
    RHost host;
    const tavimor::PlacementResult r =
        tavimor::place_objects(in, settings.options(), host, threads_);
    const int m = in.dissim.nrow, p = in.conf.ncol;
    result = Rcpp::unwindProtect([&]() -> SEXP {
        SEXP out = PROTECT(named_list({"conf", "value", "largest", "iter", "converged"}));
        SET_VECTOR_ELT(out, 0, real_matrix(r.conf, m, p));
        SET_VECTOR_ELT(out, 1, real_vector(r.value));
        SET_VECTOR_ELT(out, 2, real_vector(r.largest));
        SEXP iter = Rf_allocVector(INTSXP, m);
        SET_VECTOR_ELT(out, 3, iter);
        SEXP converged = Rf_allocVector(LGLSXP, m);
        SET_VECTOR_ELT(out, 4, converged);
        for (int k = 0; k < m; ++k) {
            INTEGER(iter)[k] = r.iter[static_cast<std::size_t>(k)];
            LOGICAL(converged)[k] = r.converged[static_cast<std::size_t>(k)];
        }
        UNPROTECT(1);
        return out;
    });
    return result;
    END_RCPP
}
