// .Call entry for the tables of codes and limits that the compiled code
// defines and the R interface reads once, when the package is loaded: the
// criteria (name by code, kind), the tie modes, the stop reasons (text,
// whether converged), the trace level of the progress table, the thread
// settings' limits, the option of the thread count and the most pairs.
#include "r_binding.h"

using namespace tavimor_r;

namespace {

// A character vector of name(k) for k = first ... last.
template <class Name>
SEXP names_of(int first, int last, Name name) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, last - first + 1));
    for (int k = first; k <= last; ++k) SET_STRING_ELT(out, k - first, Rf_mkChar(name(k)));
    UNPROTECT(1);
    return out;
}

// The names of the codes k = first ... last for which keep(k) holds.
template <class Name, class Keep>
SEXP names_where(int first, int last, Name name, Keep keep) {
    int count = 0;
    for (int k = first; k <= last; ++k) count += keep(k) ? 1 : 0;
    SEXP out = PROTECT(Rf_allocVector(STRSXP, count));
    int at = 0;
    for (int k = first; k <= last; ++k) {
        if (keep(k)) SET_STRING_ELT(out, at++, Rf_mkChar(name(k)));
    }
    UNPROTECT(1);
    return out;
}

}  // namespace

extern "C" SEXP _Tavimor_tables() {
    return guarded([&]() -> SEXP {
        Rcpp::RObject result;
        result = unwind_protected([&]() -> SEXP {
            SEXP out = PROTECT(named_list({"criterion_names", "nonmetric_names",
                                           "transformation_names", "tie_names", "stop_texts",
                                           "converged_reasons", "trace_table", "team_min_pairs",
                                           "max_threads", "thread_option", "max_count"}));
            const int last = tavimor::criterion_count;
            SET_VECTOR_ELT(out, 0, names_of(1, last, tavimor::criterion_name));
            SET_VECTOR_ELT(out, 1, names_where(1, last, tavimor::criterion_name,
                                               tavimor::is_nonmetric));
            SET_VECTOR_ELT(out, 2, names_where(1, last, tavimor::criterion_name,
                                               tavimor::is_transformation));
            SET_VECTOR_ELT(out, 3, names_of(1, tavimor::tie_mode_count, tavimor::tie_mode_name));
            const int reasons = tavimor::stop_reason_count;
            SET_VECTOR_ELT(out, 4, names_of(0, reasons - 1, tavimor::stop_reason_text));
            int count = 0;
            for (int k = 0; k < reasons; ++k) count += tavimor::is_converged(k) ? 1 : 0;
            SEXP converged = Rf_allocVector(INTSXP, count);
            SET_VECTOR_ELT(out, 5, converged);
            for (int k = 0, at = 0; k < reasons; ++k) {
                if (tavimor::is_converged(k)) INTEGER(converged)[at++] = k;
            }
            SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(tavimor::trace_table));
            SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(tavimor::ThreadSettings().min_pairs));
            SET_VECTOR_ELT(out, 8, Rf_ScalarInteger(tavimor::ThreadSettings::max_threads));
            SET_VECTOR_ELT(out, 9, Rf_mkString(thread_option));
            SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(tavimor::max_pairs));
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
