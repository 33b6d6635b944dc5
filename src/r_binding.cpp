// The shared parts of the binding that r_binding.h declares.
#include "r_binding.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavimor_r {

// The text goes through a "%s" format here and in warning, so a percent sign in it is printed as
// it stands.
void RHost::print(const std::string& text) {
    unwind_protected([&]() -> SEXP {
        Rprintf("%s", text.c_str());
        return R_NilValue;
    });
}

// With options(warn = 2) R turns the warning into an error and leaves by a long jump, so the call
// has to run inside unwind_protected.
void RHost::warning(const std::string& text) {
    unwind_protected([&]() -> SEXP {
        Rf_warning("%s", text.c_str());
        return R_NilValue;
    });
}

void RHost::check_interrupt() {
    unwind_protected([]() -> SEXP {
        R_CheckUserInterrupt();
        return R_NilValue;
    });
}

// BEGIN_RCPP and END_RCPP catch a C++ exception leaving body and turn it into an R condition, so
// this belongs at the outermost C++ frame.
SEXP guarded_call(SEXP (*body)(void*), void* data) {
    BEGIN_RCPP
    return body(data);
    END_RCPP
}

// An R long jump out of build becomes a C++ exception here, so the destructors of the calling
// frames run before R resumes the jump.
SEXP unwind_protected_call(SEXP (*build)(void*), void* data) {
    return Rcpp::unwindProtect(build, data);
}

// A C++ exception must not cross R's own C frames. One thrown by convert is therefore held in
// error inside the protected call and rethrown once those frames have returned.
void convert_protected_call(void (*convert)(void*), void* data) {
    std::exception_ptr error;
    unwind_protected([&]() -> SEXP {
        try {
            convert(data);
        } catch (...) {
            error = std::current_exception();
        }
        return R_NilValue;
    });
    if (error) std::rethrow_exception(error);
}

// Throws when x has no two-dimensional dim attribute; a double matrix is shared, other numeric
// types are coerced into a new one.
Rcpp::RObject numeric_matrix(SEXP x) {
    return Rcpp::NumericMatrix(x);
}

Rcpp::RObject list_value(SEXP x) {
    return Rcpp::List(x);
}

// Throws unless x has length one. A double loses its fraction: 2.7 gives 2.
int int_value(SEXP x) {
    return Rcpp::as<int>(x);
}

double double_value(SEXP x) {
    return Rcpp::as<double>(x);
}

void ProblemArgs::convert(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j, SEXP n_points,
                          SEXP conf, SEXP criterion, SEXP tie_mode, SEXP target_products,
                          SEXP product_weights, SEXP point_weights, bool null_is_unit) {
    dissim_ = numbers(dissim);
    // NULL stands for unit weights only if the caller allows it; weights_ then stays unset and
    // input() must not read it.
    unit_weights_ = null_is_unit && Rf_isNull(weights);
    if (!unit_weights_) weights_ = numbers(weights);
    pair_i_ = Rcpp::IntegerVector(pair_i);
    pair_j_ = Rcpp::IntegerVector(pair_j);
    n_points_ = int_value(n_points);
    conf_ = numeric_matrix(conf);
    criterion_ = int_value(criterion);
    tie_mode_ = int_value(tie_mode);
    target_products_ = numeric_matrix(target_products);
    product_weights_ = numeric_matrix(product_weights);
    point_weights_ = Rcpp::NumericVector(point_weights);
}

// The views point into R vectors that the members keep protected, so this object must outlive the
// result. Call convert first.
tavimor::ProblemInput ProblemArgs::input() const {
    tavimor::ProblemInput in;
    in.dissim = doubles(dissim_);
    in.unit_weights = unit_weights_;
    if (!unit_weights_) in.weights = doubles(weights_);
    in.pair_i = ints(pair_i_);
    in.pair_j = ints(pair_j_);
    in.n_points = n_points_;
    in.conf = matrix(conf_);
    in.criterion = criterion_;
    in.tie_mode = tie_mode_;
    in.target_products = matrix(target_products_);
    in.product_weights = matrix(product_weights_);
    in.point_weights = doubles(point_weights_);
    return in;
}

tavimor::MatrixView ProblemArgs::matrix(SEXP x) {
    return tavimor::MatrixView(REAL_RO(x), length(x), Rf_nrows(x), Rf_ncols(x));
}

// A double vector is shared without a copy; other types are coerced to a new vector, which the
// returned object protects.
Rcpp::RObject ProblemArgs::numbers(SEXP x) {
    if (TYPEOF(x) == REALSXP) return Rcpp::RObject(x);
    return Rcpp::RObject(SEXP(Rcpp::NumericVector(x)));
}

tavimor::ArrayView<double> ProblemArgs::doubles(SEXP x) {
    return tavimor::ArrayView<double>(REAL_RO(x), length(x));
}

tavimor::ArrayView<int> ProblemArgs::ints(SEXP x) {
    return tavimor::ArrayView<int>(INTEGER_RO(x), length(x));
}

void EngineArgs::convert(SEXP max_iter, SEXP tol, SEXP step_tol, SEXP trace, SEXP memory_size,
                         SEXP window) {
    max_iter_ = int_value(max_iter);
    tol_ = double_value(tol);
    step_tol_ = double_value(step_tol);
    trace_ = int_value(trace);
    memory_size_ = int_value(memory_size);
    window_ = int_value(window);
}

tavimor::ThreadSettings thread_settings() {
    tavimor::ThreadSettings settings;
    SEXP value = Rf_GetOption1(Rf_install(thread_option));
    if (Rf_isNull(value)) return settings;
    // A logical, a string or a vector of several numbers becomes NA and fails the test below.
    const double v = (Rf_isInteger(value) || Rf_isReal(value)) && Rf_xlength(value) == 1
                         ? Rf_asReal(value)
                         : NA_REAL;
    const int most = tavimor::ThreadSettings::max_threads;
    // Written as a negated range so that NA, for which both comparisons are false, is rejected.
    // 2.5 is in range but differs from its floor, 2. The cast to int below thus sees only small
    // whole numbers.
    if (!(v >= 1 && v <= most) || v != std::floor(v)) {
        throw std::invalid_argument(
            "option " + std::string(thread_option) + " must be a single whole number from 1 to " +
            std::to_string(most) + " (or NULL)");
    }
    settings.threads = static_cast<int>(v);
    return settings;
}

// Call only from inside a catch block: the bare throw rethrows the exception being handled.
// Exceptions other than the two memory failures pass through unchanged.
void throw_memory_message(const ProblemArgs& problem) {
    const char* hint = "; see ?mdscale (section Memory) for the memory a fit needs per pair";
    try {
        throw;
    } catch (const tavimor::AllocationFailure& e) {
        throw std::runtime_error(e.what() + std::string(hint));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("cannot allocate memory for the working arrays" +
                                 tavimor::of_pairs("", problem.n_pairs()) + hint);
    }
}

// The result is returned unprotected, as in real_matrix and named_list; the caller must protect it
// before the next R allocation.
SEXP real_vector(const std::vector<double>& v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    std::copy(v.begin(), v.end(), REAL(out));
    return out;
}

SEXP real_matrix(const std::vector<double>& v, int nrow, int ncol) {
    SEXP out = Rf_allocMatrix(REALSXP, nrow, ncol);
    double* p = REAL(out);
    // The product is taken in size_t because it can exceed the range of int.
    const std::size_t len = static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol);
    // R leaves new numeric storage uninitialised. Four values in a 2 x 3 matrix fill two columns
    // and leave the third at 0; surplus values are dropped.
    std::fill(p, p + len, 0.0);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(len, v.size())), p);
    return out;
}

SEXP named_list(std::initializer_list<const char*> labels) {
    const R_xlen_t n = static_cast<R_xlen_t>(labels.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP names = Rf_allocVector(STRSXP, n);
    // Once attached, names is reachable from the protected list, so the allocations of Rf_mkChar
    // below cannot free it.
    Rf_setAttrib(out, R_NamesSymbol, names);
    R_xlen_t k = 0;
    for (const char* label : labels) SET_STRING_ELT(names, k++, Rf_mkChar(label));
    UNPROTECT(1);
    return out;
}

}  // namespace tavimor_r
