// libFuzzer target for the numerical core. The input bytes are decoded into
// one call's arguments (pair list with arbitrary indices and lengths,
// special and raw double values, configuration and strain matrix shapes,
// every criterion and tie mode, engine options) and a host that may throw
// from its warning or interrupt poll. Each input runs the intake, one
// evaluation and a short engine run, twice, the second time on a team of
// three threads that splits even the smallest problem, and the two runs
// must agree to the bit; then the placement of a few new objects against the
// configuration as fitted points, on one thread and on three, which must
// agree too. Rejections by std::invalid_argument or std::length_error and the
// host's own exception are expected outcomes; anything else (a sanitizer
// report, another exception, a leak, a malformed result) is a finding.
//
// The byte layout is described in fuzz/README.md; fuzz/make-seeds.R writes
// the seed corpus in it.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "mds_data.h"
#include "placement.h"
#include "bits.h"

namespace {

// Sequential reader of the input; past the end every byte reads as 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    std::uint8_t byte() {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }

    // Small multiples of 1/4, special values, or 8 raw bytes.
    double value() {
        static const double special[16] = {
            0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            1e-300, std::numeric_limits<double>::denorm_min(), 1e300, DBL_MAX, -DBL_MAX,
            1e-8, 1e8, 0.1, 1.0 / 3.0, -std::numeric_limits<double>::quiet_NaN(), 9007199254740993.0};
        const std::uint8_t b = byte();
        if (b < 0x80) return (static_cast<int>(b) - 32) / 4.0;
        if (b < 0xF8) return special[b & 15];
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // A length near `base`: usually base itself, sometimes shorter or longer.
    int length_near(int base) {
        static const int delta[8] = {-1, -2, 1, 2, INT_MIN, 8, -3, 3};
        const std::uint8_t b = byte();
        if (b < 0xE0) return base;
        const int d = delta[b & 7];
        if (d == INT_MIN) return 0;
        const int v = base + d;
        return v < 0 ? 0 : v;
    }

    // A point index: usually in range for n points, sometimes not.
    int index(int n) {
        const std::uint8_t b = byte();
        const int span = n < 1 ? 1 : (n > 255 ? 255 : n);
        if (b < 0xE0) return b % span;
        const long long bad[8] = {-1, n, n + 1LL, -2, INT_MIN, INT_MAX, 255, 1000};
        const long long v = bad[b & 7];
        return v > INT_MAX ? INT_MAX : static_cast<int>(v);
    }

    // A count from `first` to `first` + `small` - 1, or one of `special`
    // for the top bytes.
    template <std::size_t K>
    int count(int small, int first, const int (&special)[K]) {
        const std::uint8_t b = byte();
        if (b < 0xF0) return first + b % small;
        return special[(b & 15) % K];
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

// The host's own exception, like the binding's interrupt and long-jump
// signals: it does not derive from std::exception.
struct HostStop {
    int code;
};

// Counts warnings and interrupt polls and throws at a chosen one of each;
// keeps the printed text so the trace formatting runs.
class FuzzHost : public tavimor::Host {
public:
    FuzzHost(int stop_warning, int stop_poll) : stop_warning_(stop_warning), stop_poll_(stop_poll) {}
    void print(const std::string& text) override {
        if (out.size() < 65536) out += text;
    }
    void warning(const std::string& text) override {
        static const std::string prefix = "subscript out of bounds (index ";
        if (text.compare(0, prefix.size(), prefix) != 0) {
            std::fprintf(stderr, "unexpected warning: %s\n", text.c_str());
            std::abort();
        }
        if (++warnings == stop_warning_) throw HostStop{1};
    }
    void check_interrupt() override {
        if (++polls == stop_poll_) throw HostStop{2};
    }
    std::string out;
    int warnings = 0;
    int polls = 0;

private:
    int stop_warning_;
    int stop_poll_;
};

struct Matrix {
    std::vector<double> data;
    int nrow = 0, ncol = 0;
    tavimor::MatrixView view() const {
        return tavimor::MatrixView(data.data(), data.size(), nrow, ncol);
    }
};

int clamp_dim(int v) { return v < 0 ? 0 : (v > 64 ? 64 : v); }

Matrix read_matrix(Reader& in, int n) {
    // Usually n x n; otherwise a shape around n.
    Matrix m;
    const int base = clamp_dim(n);
    const int shapes[8] = {0, base - 1, base + 1, 1, base + 2, 2 * base, base, base};
    const std::uint8_t r = in.byte(), c = in.byte();
    m.nrow = clamp_dim(r < 0xC0 ? base : shapes[r & 7]);
    m.ncol = clamp_dim(c < 0xC0 ? base : shapes[c & 7]);
    m.data.resize(static_cast<std::size_t>(m.nrow) * m.ncol);
    for (double& v : m.data) v = in.value();
    return m;
}

// New objects placed against the configuration of a problem as its fitted
// points: m x n matrices of dissimilarities, targets and weights, whose
// shapes may not agree.
struct NewObjects {
    Matrix dissim, targets, weights;
    double norm = 1.0, length = 1.0;
};

struct Problem {
    NewObjects placed;
    std::vector<double> dissim, weights, point_weights;
    std::vector<int> pair_i, pair_j;
    Matrix conf, target_products, product_weights;
    int n_points = 0, criterion = 0, tie_mode = 0;
    tavimor::EngineOptions options{0, 0.0, 0.0, 0, 0, 0};  // decoded from the input
    int stop_warning = 0, stop_poll = 0;

    tavimor::ProblemInput input() const {
        tavimor::ProblemInput in;
        in.dissim = tavimor::ArrayView<double>(dissim);
        in.weights = tavimor::ArrayView<double>(weights);
        in.pair_i = tavimor::ArrayView<int>(pair_i);
        in.pair_j = tavimor::ArrayView<int>(pair_j);
        in.n_points = n_points;
        in.conf = conf.view();
        in.criterion = criterion;
        in.tie_mode = tie_mode;
        in.target_products = target_products.view();
        in.product_weights = product_weights.view();
        in.point_weights = tavimor::ArrayView<double>(point_weights);
        return in;
    }
};

Problem decode(Reader& in) {
    Problem pr;
    {
        const std::uint8_t b = in.byte();
        const int odd[6] = {0, 7, -1, INT_MIN, INT_MAX, 100};
        // 0xE0 to 0xEF: the kinds fitted to a transformation, 7 and 8.
        pr.criterion = b < 0xE0 ? 1 + b % 6 : b < 0xF0 ? 7 + (b & 1) : odd[(b & 15) % 6];
    }
    {
        const std::uint8_t b = in.byte();
        const int odd[4] = {0, INT_MIN, 3, -1};
        pr.tie_mode = b < 0xF0 ? 1 + b % 2 : odd[b & 3];
    }
    pr.n_points = in.count(10, 0, {-1, -2, INT_MIN, INT_MAX, 10, 12, 40, 0, 1, 64});
    const int n_dims = in.count(4, 0, {4, 5, 0, 1});
    int conf_size_delta = 0;
    {
        const int rows = clamp_dim(pr.n_points < 0 || pr.n_points > 64 ? 3 : pr.n_points);
        const std::uint8_t b = in.byte();
        const int odd[4] = {rows, rows + 1, rows - 1, 0};
        pr.conf.nrow = clamp_dim(b < 0xE0 ? rows : odd[b & 3]);
        pr.conf.ncol = n_dims;
        // A view whose element count does not match its shape, or with a
        // negative column count: R never makes one, the intake rejects it.
        if (b >= 0xE0 && (b & 4)) conf_size_delta = (b & 8) ? 1 : -1;
        if (b >= 0xE0 && (b & 16) && (b & 8)) pr.conf.ncol = -1 - n_dims;
    }
    const int m = in.count(24, 0, {24, 40, 63, 84, 0, 1});
    const int len_w = in.length_near(m), len_i = in.length_near(m), len_j = in.length_near(m);
    for (int k = 0; k < len_i; ++k) pr.pair_i.push_back(in.index(pr.n_points));
    for (int k = 0; k < len_j; ++k) pr.pair_j.push_back(in.index(pr.n_points));
    for (int k = 0; k < m; ++k) pr.dissim.push_back(in.value());
    for (int k = 0; k < len_w; ++k) pr.weights.push_back(in.value());
    {
        const long long cells = static_cast<long long>(pr.conf.nrow) *
                                    (pr.conf.ncol < 0 ? 0 : pr.conf.ncol) + conf_size_delta;
        pr.conf.data.resize(static_cast<std::size_t>(cells < 0 ? 0 : cells));
    }
    for (double& v : pr.conf.data) v = in.value();
    pr.target_products = read_matrix(in, pr.n_points);
    pr.product_weights = read_matrix(in, pr.n_points);
    const int len_pw = in.length_near(clamp_dim(pr.n_points));
    for (int k = 0; k < len_pw; ++k) pr.point_weights.push_back(in.value());

    tavimor::EngineOptions& o = pr.options;
    o.max_iter = in.count(12, -1, {INT_MIN, -INT_MAX, 11, 14});
    o.tol = in.value();
    o.step_tol = in.value();
    o.trace = in.count(3, 0, {2, 1, INT_MIN, INT_MAX});
    o.memory_size = in.count(7, -1, {INT_MAX, INT_MIN, -1, 0, 49});
    o.window = in.count(6, -1, {INT_MAX, INT_MIN, -1, 99});
    const std::uint8_t w = in.byte(), p = in.byte();
    pr.stop_warning = (w & 0x80) ? (w & 0x7f) + 1 : 0;
    pr.stop_poll = (p & 0x80) ? (p & 0x7f) + 1 : 0;

    // the new objects: m rows, one column per fitted point (conf's rows)
    NewObjects& nw = pr.placed;
    const int m_new = in.count(4, 0, {5, 17, 33, 0});
    const auto objects = [&](Matrix& x, bool may_be_empty) {
        x.nrow = m_new;
        x.ncol = clamp_dim(pr.conf.nrow);
        const std::uint8_t b = in.byte();
        if (b >= 0xE0) {
            const int odd[4] = {x.ncol + 1, x.ncol - 1, 0, x.ncol};
            x.ncol = clamp_dim(odd[b & 3]);
            if (b & 4) x.nrow = m_new + 1;
        }
        if (may_be_empty && (b & 0xC0) == 0x80) x.nrow = x.ncol = 0;
        x.data.resize(static_cast<std::size_t>(x.nrow) * x.ncol);
        for (double& v : x.data) v = in.value();
    };
    objects(nw.dissim, false);
    objects(nw.targets, false);
    objects(nw.weights, true);
    nw.norm = in.value();
    nw.length = in.value();
    return pr;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_core: %s\n", what);
    std::abort();
}

// The outcome of one call: a rejection, a host stop, or the result.
struct Outcome {
    int kind = 0;  // 0 result, 1 invalid_argument, 2 length_error, 3 host stop
    std::string message;
    std::vector<double> a, b;
    double f = 0;
    int iter = 0, reason = 0;
    std::string printed;
};

template <class Call>
Outcome guarded(Call call) {
    Outcome o;
    try {
        call(o);
    } catch (const std::invalid_argument& e) {
        o.kind = 1;
        o.message = e.what();
    } catch (const std::length_error& e) {
        o.kind = 2;
        o.message = e.what();
    } catch (const HostStop& s) {
        o.kind = 3;
        o.message = std::to_string(s.code);
    }
    return o;
}

// One thread, or a team of `threads` for any problem size.
tavimor::ThreadSettings team_of(int threads) {
    tavimor::ThreadSettings s;
    s.threads = threads;
    s.min_pairs = 0;
    return s;
}

Outcome evaluate(const Problem& pr, int threads) {
    return guarded([&](Outcome& o) {
        FuzzHost host(pr.stop_warning, pr.stop_poll);
        tavimor::EvaluationResult r = tavimor::evaluate_once(pr.input(), host, team_of(threads));
        if (r.grad.size() != pr.conf.data.size()) finding("gradient size differs from conf");
        if (r.dhat.size() != pr.dissim.size()) finding("dhat size differs from dissim");
        if (host.polls != 0) finding("an evaluation polled for interrupts");
        if (!host.out.empty()) finding("an evaluation printed");
        o.f = r.f;
        o.a = std::move(r.grad);
        o.b = std::move(r.dhat);
    });
}

Outcome run(const Problem& pr, int threads) {
    return guarded([&](Outcome& o) {
        FuzzHost host(pr.stop_warning, pr.stop_poll);
        tavimor::EngineResult r =
            tavimor::run_engine(pr.input(), pr.options, host, team_of(threads));
        if (r.conf.size() != pr.conf.data.size()) finding("result conf size differs from conf");
        if (r.dhat.size() != pr.dissim.size()) finding("dhat size differs from dissim");
        const int limit = pr.options.max_iter < 0 ? 0 : pr.options.max_iter;
        if (r.iter < 0 || r.iter > limit) finding("iteration count outside 0 ... max_iter");
        if (r.reason < 0 || r.reason > 4) finding("stop reason outside 0 ... 4");
        if (pr.options.trace != 2 && !host.out.empty()) finding("printed without trace = 2");
        o.f = r.stress;
        o.iter = r.iter;
        o.reason = r.reason;
        o.a = std::move(r.conf);
        o.b = std::move(r.dhat);
        o.printed = std::move(host.out);
    });
}

// The placement of the new objects on `threads` threads, with a host that
// never stops (its polls differ with the thread count) or the problem's.
Outcome place(const Problem& pr, int threads, bool stopping) {
    return guarded([&](Outcome& o) {
        FuzzHost host(stopping ? pr.stop_warning : 0, stopping ? pr.stop_poll : 0);
        tavimor::PlacementInput in;
        in.conf = pr.conf.view();
        in.dissim = pr.placed.dissim.view();
        in.targets = pr.placed.targets.view();
        in.weights = pr.placed.weights.view();
        in.criterion = pr.criterion;
        in.norm = pr.placed.norm;
        in.length = pr.placed.length;
        tavimor::PlacementResult r = tavimor::place_objects(in, pr.options, host, threads);
        const std::size_t m = static_cast<std::size_t>(pr.placed.dissim.nrow);
        if (r.conf.size() != m * static_cast<std::size_t>(pr.conf.ncol) || r.value.size() != m ||
            r.largest.size() != m || r.iter.size() != m || r.converged.size() != m) {
            finding("a placement result of the wrong shape");
        }
        const int limit = pr.options.max_iter < 0 ? 0 : pr.options.max_iter;
        for (int k : r.iter) {
            if (k < 0 || k > limit) finding("placement iterations outside 0 ... max_iter");
        }
        if (!host.out.empty() || host.warnings) finding("a placement printed or warned");
        o.a = std::move(r.conf);
        o.b = std::move(r.value);
        o.b.insert(o.b.end(), r.largest.begin(), r.largest.end());
        for (std::size_t k = 0; k < m; ++k) o.b.push_back(r.iter[k] + 0.5 * r.converged[k]);
    });
}

void require_same(const Outcome& x, const Outcome& y) {
    if (x.kind != y.kind || x.message != y.message || !same_bits(x.f, y.f) ||
        !same_bits(x.a, y.a) || !same_bits(x.b, y.b) || x.iter != y.iter ||
        x.reason != y.reason || x.printed != y.printed) {
        finding("two runs of the same input differ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const Problem pr = decode(in);
    const Outcome e1 = evaluate(pr, 1), e2 = evaluate(pr, 3);
    require_same(e1, e2);
    const Outcome r1 = run(pr, 1), r2 = run(pr, 3);
    require_same(r1, r2);
    const Outcome p1 = place(pr, 1, false), p3 = place(pr, 3, false);
    require_same(p1, p3);
    place(pr, 1, true);
    if (std::getenv("FUZZ_CORE_VERBOSE")) {
        static const char* kinds[] = {"result", "invalid_argument", "length_error", "host stop"};
        std::fprintf(stderr, "criterion %d, n %d, m %zu: evaluation %s %s f = %g; engine %s %s "
                     "stress = %g, iter %d, reason %d, %zu characters printed\n",
                     pr.criterion, pr.n_points, pr.dissim.size(), kinds[e1.kind],
                     e1.message.c_str(), e1.f, kinds[r1.kind], r1.message.c_str(), r1.f,
                     r1.iter, r1.reason, r1.printed.size());
    }
    // The engine checks its options first, then takes the same intake as
    // the evaluation: both reject the same arguments with the same message.
    const bool option_rejected = r1.kind == 1 && (r1.message.rfind("memory_size = ", 0) == 0 ||
                                                  r1.message.rfind("window = ", 0) == 0);
    const bool e_rejected = e1.kind == 1 || e1.kind == 2;
    const bool r_rejected = r1.kind == 1 || r1.kind == 2;
    if (!option_rejected && (e_rejected != r_rejected || (e_rejected && e1.message != r1.message))) {
        finding("the engine and the evaluation disagree on the intake");
    }
    return 0;
}
