// .Call entry for one evaluation of a criterion at a given configuration.
#include "r_binding.h"

using namespace tavimor_r;

// [[Rcpp::export]]
SEXP mdscale_evalgrad(Rcpp::NumericVector dissim, Rcpp::NumericVector weights,
                      Rcpp::IntegerVector pair_i, Rcpp::IntegerVector pair_j, int n_points,
                      Rcpp::NumericMatrix conf, int criterion, int tie_mode,
                      Rcpp::NumericMatrix target_products, Rcpp::NumericMatrix product_weights,
                      Rcpp::NumericVector point_weights) {
    RHost host;
    const tavimor::EvaluationResult r = tavimor::evaluate_once(
        problem_input(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                      target_products, product_weights, point_weights),
        host);
    const int n_dims = conf.ncol();
    return Rcpp::unwindProtect([&]() -> SEXP {
        SEXP out = PROTECT(named_list({"f", "grad", "dhat"}));
        SET_VECTOR_ELT(out, 0, Rf_ScalarReal(r.f));
        SET_VECTOR_ELT(out, 1, real_matrix(r.grad, n_points, n_dims));
        SET_VECTOR_ELT(out, 2, real_vector(r.dhat));
        UNPROTECT(1);
        return out;
    });
}

