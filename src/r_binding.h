// Shared parts of the R binding: the host services backed by the R API, the
// conversion of R arguments to views, and the building of result lists.
// Everything that can leave through R's own error jump runs under unwind
// protection, so the C++ frames below always unwind.
#ifndef TAVIMOR_R_BINDING_H
#define TAVIMOR_R_BINDING_H

#include <Rcpp.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "engine.h"

namespace tavimor_r {

class RHost : public tavimor::Host {
public:
    // Rprintf polls for interrupts now and then, so it may jump as well.
    void print(const std::string& text) override {
        Rcpp::unwindProtect([&]() -> SEXP {
            Rprintf("%s", text.c_str());
            return R_NilValue;
        });
    }
    void warning(const std::string& text) override {
        // With options(warn = 2) or a calling handler the warning jumps;
        // unwindProtect turns the jump into a C++ exception.
        Rcpp::unwindProtect([&]() -> SEXP {
            Rf_warning("%s", text.c_str());
            return R_NilValue;
        });
    }
    // R's own check, so that an interrupt, or the error of an elapsed time
    // limit, reaches R as itself once the C++ frames have unwound.
    void check_interrupt() override {
        Rcpp::unwindProtect([]() -> SEXP {
            R_CheckUserInterrupt();
            return R_NilValue;
        });
    }
};

template <class T, class V>
inline tavimor::ArrayView<T> view(const V& v) {
    return tavimor::ArrayView<T>(v.begin(), static_cast<std::size_t>(v.size()));
}

inline tavimor::MatrixView view(const Rcpp::NumericMatrix& m) {
    return tavimor::MatrixView(m.begin(), static_cast<std::size_t>(m.size()), m.nrow(), m.ncol());
}

inline tavimor::ProblemInput problem_input(const Rcpp::NumericVector& dissim,
                                    const Rcpp::NumericVector& weights,
                                    const Rcpp::IntegerVector& pair_i,
                                    const Rcpp::IntegerVector& pair_j, int n_points,
                                    const Rcpp::NumericMatrix& conf, int criterion, int tie_mode,
                                    const Rcpp::NumericMatrix& target_products,
                                    const Rcpp::NumericMatrix& product_weights,
                                    const Rcpp::NumericVector& point_weights) {
    tavimor::ProblemInput in;
    in.dissim = view<double>(dissim);
    in.weights = view<double>(weights);
    in.pair_i = view<int>(pair_i);
    in.pair_j = view<int>(pair_j);
    in.n_points = n_points;
    in.conf = view(conf);
    in.criterion = criterion;
    in.tie_mode = tie_mode;
    in.target_products = view(target_products);
    in.product_weights = view(product_weights);
    in.point_weights = view<double>(point_weights);
    return in;
}

// Allocations below may jump on exhausted memory; they hold no C++ objects
// of their own, so the jump only skips raw R code.
inline SEXP real_vector(const std::vector<double>& v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    std::copy(v.begin(), v.end(), REAL(out));
    return out;
}

inline SEXP real_matrix(const std::vector<double>& v, int nrow, int ncol) {
    SEXP out = Rf_allocMatrix(REALSXP, nrow, ncol);
    double* p = REAL(out);
    const std::size_t len = static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol);
    std::fill(p, p + len, 0.0);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(len, v.size())), p);
    return out;
}


// A new list with the given element names; its elements are NULL.
inline SEXP named_list(std::initializer_list<const char*> labels) {
    const R_xlen_t n = static_cast<R_xlen_t>(labels.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP names = Rf_allocVector(STRSXP, n);
    Rf_setAttrib(out, R_NamesSymbol, names);
    R_xlen_t k = 0;
    for (const char* label : labels) SET_STRING_ELT(names, k++, Rf_mkChar(label));
    UNPROTECT(1);
    return out;
}

}  // namespace tavimor_r

#endif
