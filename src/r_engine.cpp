// .Call entry for the minimisation of a criterion from a starting
// configuration.
#include "r_binding.h"

using namespace tavimor_r;

// [[Rcpp::export]]
SEXP mdscale_engine(Rcpp::NumericVector dissim, Rcpp::NumericVector weights,
                    Rcpp::IntegerVector pair_i, Rcpp::IntegerVector pair_j, int n_points,
                    Rcpp::NumericMatrix conf, int criterion, int tie_mode,
                    Rcpp::NumericMatrix target_products, Rcpp::NumericMatrix product_weights,
                    Rcpp::NumericVector point_weights, int max_iter, double tol,
                    double step_tol, int trace, int memory_size, int window) {
    RHost host;
    tavimor::EngineOptions options;
    options.max_iter = max_iter;
    options.tol = tol;
    options.step_tol = step_tol;
    options.trace = trace;
    options.memory_size = memory_size;
    options.window = window;
    const tavimor::EngineResult r = tavimor::run_engine(
        problem_input(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                      target_products, product_weights, point_weights),
        options, host);
    const int n_dims = conf.ncol();
    return Rcpp::unwindProtect([&]() -> SEXP {
        SEXP out = PROTECT(named_list({"conf", "stress", "dhat", "iter", "reason"}));
        SET_VECTOR_ELT(out, 0, real_matrix(r.conf, n_points, n_dims));
        SET_VECTOR_ELT(out, 1, Rf_ScalarReal(r.stress));
        SET_VECTOR_ELT(out, 2, real_vector(r.dhat));
        SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.iter));
        SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(r.reason));
        UNPROTECT(1);
        return out;
    });
}
