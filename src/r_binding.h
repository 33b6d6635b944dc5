// Shared parts of the R binding: the host services backed by the R API, the
// conversion of R arguments to views, and the building of result lists.
// Everything that can leave through R's own error jump runs under unwind
// protection, so the C++ frames below always unwind. The routines are
// written by hand rather than generated, so that their argument conversion
// is protected too.
#ifndef TAVIMOR_R_BINDING_H
#define TAVIMOR_R_BINDING_H

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "engine.h"
#include "storage.h"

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

// Runs convert() under unwind protection. A conversion can raise an R
// warning, and a warning can jump (options(warn = 2), a handler that exits);
// the jump becomes a C++ exception here, so every argument converted before
// it, held by an object outside convert(), is released as the stack unwinds,
// and the jump resumes after that. Rcpp's own conversion errors are caught
// inside and rethrown outside R's frames, as they are.
template <class F>
inline void convert_protected(F convert) {
    std::exception_ptr error;
    Rcpp::unwindProtect([&]() -> SEXP {
        try {
            convert();
        } catch (...) {
            error = std::current_exception();
        }
        return R_NilValue;
    });
    if (error) std::rethrow_exception(error);
}

// The eleven arguments that both routines take first, converted with Rcpp's
// rules and messages ("Not compatible with requested type", "Expecting a
// single value", "Not a matrix."). Each vector is held by an RObject, which
// starts as NULL and allocates nothing, until convert() sets it. The
// package's own routines take NULL weights as unit weights (`null_is_unit`),
// so that no array of ones is made for them; the two fixed routines
// convert NULL as Rcpp does.
class ProblemArgs {
public:
    // Converts the arguments in order; call it inside convert_protected.
    void convert(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j, SEXP n_points, SEXP conf,
                 SEXP criterion, SEXP tie_mode, SEXP target_products, SEXP product_weights,
                 SEXP point_weights, bool null_is_unit = false) {
        dissim_ = numbers(dissim);
        unit_weights_ = null_is_unit && Rf_isNull(weights);
        if (!unit_weights_) weights_ = numbers(weights);
        pair_i_ = Rcpp::IntegerVector(pair_i);
        pair_j_ = Rcpp::IntegerVector(pair_j);
        n_points_ = Rcpp::as<int>(n_points);
        conf_ = Rcpp::NumericMatrix(conf);
        criterion_ = Rcpp::as<int>(criterion);
        tie_mode_ = Rcpp::as<int>(tie_mode);
        target_products_ = Rcpp::NumericMatrix(target_products);
        product_weights_ = Rcpp::NumericMatrix(product_weights);
        point_weights_ = Rcpp::NumericVector(point_weights);
    }

    int n_points() const { return n_points_; }
    std::size_t n_pairs() const { return length(dissim_); }
    int n_dims() const { return Rf_ncols(conf_); }

    // Views of the converted arguments.
    tavimor::ProblemInput input() const {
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

    // A view of a converted numeric matrix.
    static tavimor::MatrixView matrix(SEXP x) {
        return tavimor::MatrixView(REAL_RO(x), length(x), Rf_nrows(x), Rf_ncols(x));
    }

    // A vector of doubles as it is, others converted. The views read it
    // through the read-only accessors: R's vectors that share another's
    // numbers (a dist object's read without its attributes) are then not
    // copied, as a writable pointer to them would make R do.
    static Rcpp::RObject numbers(SEXP x) {
        if (TYPEOF(x) == REALSXP) return Rcpp::RObject(x);
        return Rcpp::RObject(SEXP(Rcpp::NumericVector(x)));
    }
    static tavimor::ArrayView<double> doubles(SEXP x) {
        return tavimor::ArrayView<double>(REAL_RO(x), length(x));
    }

private:
    static std::size_t length(SEXP x) { return static_cast<std::size_t>(Rf_xlength(x)); }
    static tavimor::ArrayView<int> ints(SEXP x) {
        return tavimor::ArrayView<int>(INTEGER_RO(x), length(x));
    }

    Rcpp::RObject dissim_, weights_, pair_i_, pair_j_, conf_;
    Rcpp::RObject target_products_, product_weights_, point_weights_;
    int n_points_ = 0, criterion_ = 0, tie_mode_ = 0;
    bool unit_weights_ = false;
};

// The six settings of a minimisation that both minimising routines take
// after the problem, converted as ProblemArgs converts.
class EngineArgs {
public:
    // Converts the settings; call it inside convert_protected.
    void convert(SEXP max_iter, SEXP tol, SEXP step_tol, SEXP trace, SEXP memory_size,
                 SEXP window) {
        max_iter_ = Rcpp::as<int>(max_iter);
        tol_ = Rcpp::as<double>(tol);
        step_tol_ = Rcpp::as<double>(step_tol);
        trace_ = Rcpp::as<int>(trace);
        memory_size_ = Rcpp::as<int>(memory_size);
        window_ = Rcpp::as<int>(window);
    }
    tavimor::EngineOptions options() const {
        return tavimor::EngineOptions(max_iter_, tol_, step_tol_, trace_, memory_size_, window_);
    }

private:
    int max_iter_ = 0, trace_ = 0, memory_size_ = 0, window_ = 0;
    double tol_ = 0.0, step_tol_ = 0.0;
};

// The R option through which the thread count reaches the two fixed
// routines, whose argument lists have no place for it.
constexpr const char* thread_option = "Tavimor.threads";

// The threads of a call's evaluations: the option thread_option, which
// mdscale() sets around each engine call from mdscale_control(threads =),
// read once per call; one thread when it is not set. Call it inside
// convert_protected: a bad value throws std::invalid_argument.
inline tavimor::ThreadSettings thread_settings() {
    tavimor::ThreadSettings settings;
    SEXP value = Rf_GetOption1(Rf_install(thread_option));
    if (Rf_isNull(value)) return settings;
    const double v = (Rf_isInteger(value) || Rf_isReal(value)) && Rf_xlength(value) == 1
                         ? Rf_asReal(value)
                         : NA_REAL;
    const int most = tavimor::ThreadSettings::max_threads;
    if (!(v >= 1 && v <= most) || v != std::floor(v)) {
        throw std::invalid_argument(
            "option " + std::string(thread_option) + " must be a single whole number from 1 to " +
            std::to_string(most) + " (or NULL)");
    }
    settings.threads = static_cast<int>(v);
    return settings;
}

// Runs the core (run()) on `problem`. An allocation of the core that fails
// says what it was for (AllocationFailure); any other is named by the
// problem's size. Both reach R as an error that points to the help page's
// memory per pair.
template <class F>
auto with_memory_message(const ProblemArgs& problem, F run) -> decltype(run()) {
    const char* hint = "; see ?mdscale (section Memory) for the memory a fit needs per pair";
    try {
        return run();
    } catch (const tavimor::AllocationFailure& e) {
        throw std::runtime_error(e.what() + std::string(hint));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("cannot allocate memory for the working arrays" +
                                 tavimor::of_pairs("", problem.n_pairs()) + hint);
    }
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

// The registered routines (r_engine.cpp, r_evalgrad.cpp, r_runs.cpp;
// registered in r_init.cpp).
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
