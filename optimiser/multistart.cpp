#include "optimiser/multistart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

bool StartOutcome::has_result() const {
    return result.end != StopReason::invalid_point && std::isfinite(result.MI) &&
           result.MI > -1e-12;
}

double StartOutcome::value() const {
    return has_result() ? result.MI : -std::numeric_limits<double>::infinity();
}

int agreeing_with(const std::vector<StartOutcome>& starts, double value, double agreement) {
    int count = 0;
    for (const StartOutcome& s : starts)
        if (s.passes() && std::abs(value - s.value()) <= agreement) ++count;
    return count;
}

namespace {

class StartRunner {
  public:
    StartRunner(const StartFunction& start, const SearchPlan& plan,
                const std::function<bool()>& stopped)
        : start_(start), plan_(plan), stopped_(stopped) {}

    std::vector<StartOutcome> run(int count, bool automatic, int threads) {
        count_ = count, automatic_ = automatic;
        results_.assign(count, {});
        done_.assign(count, false);
        // A start that throws (an allocation that fails) ends the run: the other threads take
        // no more starts, and the first exception is thrown again here once they are joined.
        const auto work = [this] {
            // The C++ library's thread-local data (where an exception is kept while it is thrown)
            // is made on its first use in a thread: now, while memory is left, rather than at a
            // failed allocation's std::bad_alloc, where finding no memory for it would end the
            // process.
            (void)std::uncaught_exceptions();
            try {
                for (int s = take(); s >= 0; s = take()) finish(s, run_one(s));
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                count_ = 0;
                finished_.notify_all();
            }
        };
        // The threads that can be started: one the system refuses (too many threads, no memory
        // for a stack) leaves the starts to those already running and the calling thread.
        std::vector<std::thread> workers;
        try {
            workers.reserve(static_cast<std::size_t>(std::max(0, std::min(threads, count) - 1)));
            for (int t = 1; t < std::min(threads, count); ++t) workers.emplace_back(work);
        } catch (const std::exception&) {
        }
        work();
        for (std::thread& worker : workers) worker.join();
        if (failure_) std::rethrow_exception(failure_);
        results_.resize(std::min<int>(next_, count_));
        return std::move(results_);
    }

  private:
    // The next start to run, or -1 when no more are needed.
    int take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first start always runs, so that a run stopped at once still ends at a point.
        if (next_ >= count_ || (next_ > 0 && stopped_())) return -1;
        return next_++;
    }

    StartOutcome run_one(int s) {
        const auto needed = [this, s] { return s < count_; };
        const auto best_of_earlier = [this, s] {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return in_order_ >= s || s >= count_; });
            return best_;
        };
        return start_(s, best_of_earlier, needed);
    }

    // Keeps start s's result and, once the starts before it are in, decides the count.
    void finish(int s, StartOutcome result) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[s] = std::move(result);
        done_[s] = true;
        for (; in_order_ < count_ && done_[in_order_]; ++in_order_) {
            const StartOutcome& r = results_[in_order_];
            if (r.has_result()) best_ = std::max(best_, r.value());
            const int n = in_order_ + 1;
            // A start proven globally optimal leaves nothing for later starts to find.
            if (automatic_ && r.passes() && r.result.proven) {
                count_ = n;
                continue;
            }
            if (automatic_ && plan_.bound_ends_run && r.passes() && r.result.bound_met &&
                r.value() >= best_ - plan_.agreement) {
                count_ = n;
                continue;
            }
            if (!automatic_ || n < plan_.min_starts) continue;
            int agreeing = 0;
            for (int i = 0; i < n; ++i)
                if (results_[i].passes() &&
                    std::abs(best_ - results_[i].value()) <= plan_.agreement)
                    ++agreeing;
            // A best point that wastes a state is often a joint local maximum that most starts
            // reach (see SearchPlan::least_starts_when_wasting): more starts must have looked.
            bool best_wastes = false;
            for (int i = 0; i < n; ++i)
                if (results_[i].has_result() && results_[i].value() == best_)
                    best_wastes = results_[i].result.wastes_state;
            const int least = best_wastes ? plan_.least_starts_when_wasting : 0;
            if (agreeing >= plan_.enough_agreeing && n >= least) count_ = n;
        }
        finished_.notify_all();
    }

    const StartFunction& start_;
    const SearchPlan& plan_;
    const std::function<bool()>& stopped_;

    // The starts needed: lowered (under the mutex) once enough agree; read without it.
    std::atomic<int> count_{0};
    std::mutex mutex_;  // guards everything below
    std::condition_variable finished_;
    std::vector<StartOutcome> results_;
    std::vector<bool> done_;
    bool automatic_ = false;
    int next_ = 0;                // the next start to begin
    int in_order_ = 0;            // starts 0 .. in_order_ - 1 have all finished
    double best_ = -1;            // their best value
    std::exception_ptr failure_;  // the first exception a start threw
};

}  // namespace

std::vector<StartOutcome> run_starts(const StartFunction& start, const SearchPlan& plan, int count,
                                     bool automatic, int threads,
                                     const std::function<bool()>& stopped) {
    return StartRunner(start, plan, stopped).run(count, automatic, threads);
}
