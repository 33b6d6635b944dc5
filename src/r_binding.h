// Shared parts of the R binding: the host services backed by the R API, the
// conversion of R arguments to views, and the building of result lists.
// Everything that can leave through R's own error jump runs under unwind
// protection, so the C++ frames below always unwind. The routines are
// written by hand rather than generated, so that their argument conversion
// is protected too. The helpers are defined once, in r_binding.cpp, so that
// each routine's source compiles only its own use of Rcpp.
#ifndef TAVIMOR_R_BINDING_H
#define TAVIMOR_R_BINDING_H

#include <Rcpp.h>

#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "r_routines.h"
#include "storage.h"

namespace tavimor_r {

class RHost : public tavimor::Host {
public:
    // Rprintf polls for interrupts now and then, so it may jump as well.
    void print(const std::string& text) override;
    // With options(warn = 2) or a calling handler the warning jumps;
    // unwindProtect turns the jump into a C++ exception.
    void warning(const std::string& text) override;
    // R's own check, so that an interrupt, or the error of an elapsed time
    // limit, reaches R as itself once the C++ frames have unwound.
    void check_interrupt() override;
};

// Calls the callable at `f` (F) through a plain function, so that the code
// around it is compiled once, in r_binding.cpp, rather than for each lambda.
template <class F>
SEXP call_back(void* f) {
    return (*static_cast<F*>(f))();
}
template <class F>
void call_back_void(void* f) {
    (*static_cast<F*>(f))();
}

// Runs body() (returning the routine's result) under Rcpp's exception
// handling: a C++ exception reaches R as an R error, an R jump caught below
// resumes. Objects of the routine's own belong inside body.
SEXP guarded_call(SEXP (*body)(void*), void* data);
template <class F>
SEXP guarded(F body) {
    return guarded_call(call_back<F>, &body);
}

// Runs build() (R code that may jump) under unwind protection: a jump
// becomes a C++ exception, and resumes once the C++ frames have unwound.
SEXP unwind_protected_call(SEXP (*build)(void*), void* data);
template <class F>
SEXP unwind_protected(F build) {
    return unwind_protected_call(call_back<F>, &build);
}

// Runs convert() under unwind protection. A conversion can raise an R
// warning, and a warning can jump (options(warn = 2), a handler that exits);
// the jump becomes a C++ exception here, so every argument converted before
// it, held by an object outside convert(), is released as the stack unwinds,
// and the jump resumes after that. Rcpp's own conversion errors are caught
// inside and rethrown outside R's frames, as they are.
void convert_protected_call(void (*convert)(void*), void* data);
template <class F>
void convert_protected(F convert) {
    convert_protected_call(call_back_void<F>, &convert);
}

// Conversions with Rcpp's rules and messages; call them inside
// convert_protected.
Rcpp::RObject numeric_matrix(SEXP x);
Rcpp::RObject list_value(SEXP x);
int int_value(SEXP x);
double double_value(SEXP x);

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
                 SEXP point_weights, bool null_is_unit = false);

    int n_points() const { return n_points_; }
    std::size_t n_pairs() const { return length(dissim_); }
    int n_dims() const { return Rf_ncols(conf_); }

    // Views of the converted arguments.
    tavimor::ProblemInput input() const;

    // A view of a converted numeric matrix.
    static tavimor::MatrixView matrix(SEXP x);

    // A vector of doubles as it is, others converted. The views read it
    // through the read-only accessors: R's vectors that share another's
    // numbers (a dist object's read without its attributes) are then not
    // copied, as a writable pointer to them would make R do.
    static Rcpp::RObject numbers(SEXP x);
    static tavimor::ArrayView<double> doubles(SEXP x);

private:
    static std::size_t length(SEXP x) { return static_cast<std::size_t>(Rf_xlength(x)); }
    static tavimor::ArrayView<int> ints(SEXP x);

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
                 SEXP window);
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
tavimor::ThreadSettings thread_settings();

// The error of a failed allocation of the core for `problem`: an
// AllocationFailure says what it was for; any other is named by the
// problem's size. Both point to the help page's memory per pair. Call it
// inside a catch block.
[[noreturn]] void throw_memory_message(const ProblemArgs& problem);

// Runs the core (run()) on `problem`, a failed allocation reaching R as
// throw_memory_message's error.
template <class F>
auto with_memory_message(const ProblemArgs& problem, F run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        throw_memory_message(problem);
    }
}

// Allocations below may jump on exhausted memory; they hold no C++ objects
// of their own, so the jump only skips raw R code.
SEXP real_vector(const std::vector<double>& v);
SEXP real_matrix(const std::vector<double>& v, int nrow, int ncol);

// A new list with the given element names; its elements are NULL.
SEXP named_list(std::initializer_list<const char*> labels);

}  // namespace tavimor_r

#endif
