// .Call entry for many minimisations of one problem, from several starting
// configurations, side by side on a given number of threads, at most a given
// number at a time. Given a list of dissimilarity vectors instead of one,
// start r minimises the problem with the r-th (the same pairs, weights and
// settings), and no disparities come back. NULL weights: every pair has
// weight 1, and no array of them is made.
#include "r_binding.h"

#include "runs.h"

using namespace tavimor_r;

extern "C" SEXP _Tavimor_mdscale_runs(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                                      SEXP n_points, SEXP starts, SEXP criterion, SEXP tie_mode,
                                      SEXP target_products, SEXP product_weights,
                                      SEXP point_weights, SEXP max_iter, SEXP tol, SEXP step_tol,
                                      SEXP trace, SEXP memory_size, SEXP window, SEXP threads,
                                      SEXP max_width) {
    return guarded([&]() -> SEXP {
        // No RNG scope: the runs draw no random numbers, so the generator's
        // state is neither read nor written.
        Rcpp::RObject result;
        ProblemArgs problem;
        std::vector<Rcpp::RObject> held, held_dissims;
        std::vector<tavimor::MatrixView> views;
        std::vector<tavimor::ArrayView<double>> dissims;
        const bool problems = Rf_isNewList(dissim);
        std::size_t n_problems = 0;
        EngineArgs settings;
        int threads_ = 0, max_width_ = 0;
        convert_protected([&] {
            const Rcpp::RObject list = list_value(starts);
            const R_xlen_t n_starts = Rf_xlength(list);
            held.reserve(static_cast<std::size_t>(n_starts));
            for (R_xlen_t r = 0; r < n_starts; ++r) {
                held.push_back(numeric_matrix(VECTOR_ELT(list, r)));
            }
            // the first start gives the shape that every start must have
            Rcpp::RObject no_start;
            if (held.empty()) no_start = Rcpp::NumericMatrix(int_value(n_points), 0);
            SEXP first = held.empty() ? SEXP(no_start) : SEXP(held[0]);
            if (problems) {
                n_problems = static_cast<std::size_t>(Rf_xlength(dissim));
                held_dissims.reserve(n_problems);
                for (std::size_t r = 0; r < n_problems; ++r) {
                    held_dissims.push_back(
                        ProblemArgs::numbers(VECTOR_ELT(dissim, static_cast<R_xlen_t>(r))));
                }
            }
            // the shape and checks of the pairs from the first problem's
            if (problems && held_dissims.empty()) {
                held_dissims.push_back(Rf_allocVector(REALSXP, 0));
            }
            SEXP shared = problems ? SEXP(held_dissims[0]) : dissim;
            problem.convert(shared, weights, pair_i, pair_j, n_points, first, criterion, tie_mode,
                            target_products, product_weights, point_weights, true);
            settings.convert(max_iter, tol, step_tol, trace, memory_size, window);
            threads_ = int_value(threads);
            max_width_ = int_value(max_width);
        });
        for (const Rcpp::RObject& x : held) views.push_back(ProblemArgs::matrix(x));
        for (std::size_t r = 0; r < n_problems; ++r) {
            dissims.push_back(ProblemArgs::doubles(held_dissims[r]));
        }
        RHost host;
        tavimor::RunsResult r;
        with_memory_message(problem, [&] {
            if (problems) {
                r.runs = tavimor::run_problems(problem.input(), dissims, views, settings.options(),
                                               host, threads_, tavimor::ThreadSettings().min_pairs,
                                               max_width_);
            } else {
                r = tavimor::run_engines(problem.input(), views, settings.options(), host, threads_,
                                         tavimor::ThreadSettings().min_pairs, max_width_);
            }
        });
        const int n = problem.n_points(), p = problem.n_dims();
        const R_xlen_t k = static_cast<R_xlen_t>(r.runs.size());
        result = unwind_protected([&]() -> SEXP {
            SEXP out = PROTECT(named_list(
                {"conf", "stress", "iter", "reason", "start_value", "start_finite", "best", "dhat"}));
            // element i of the result: a vector of one entry per run, held
            // by the protected result as soon as it is made
            const auto per_run = [&](int i, SEXPTYPE type) {
                SEXP v = Rf_allocVector(type, k);
                SET_VECTOR_ELT(out, i, v);
                return v;
            };
            SEXP conf = per_run(0, VECSXP);
            SEXP value = per_run(1, REALSXP);
            SEXP iter = per_run(2, INTSXP);
            SEXP reason = per_run(3, INTSXP);
            SEXP start_value = per_run(4, REALSXP);
            SEXP start_finite = per_run(5, LGLSXP);
            for (R_xlen_t s = 0; s < k; ++s) {
                const tavimor::RunResult& run = r.runs[static_cast<std::size_t>(s)];
                SET_VECTOR_ELT(conf, s, real_matrix(run.conf, n, p));
                REAL(value)[s] = run.value;
                INTEGER(iter)[s] = run.iter;
                INTEGER(reason)[s] = run.reason;
                REAL(start_value)[s] = run.start_value;
                LOGICAL(start_finite)[s] = run.start_finite;
            }
            SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(k && !problems ? r.best + 1 : NA_INTEGER));
            SET_VECTOR_ELT(out, 7, real_vector(r.best_dhat));
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
