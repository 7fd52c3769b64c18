// The step of the MPFR orbits, with the squares on helper threads at high precision.
#include "deep/deep_orbit_step.h"

#include <array>
#include <functional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace deep::detail {
namespace {

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// Two threads that wait, spinning, for the next z: each squares one part into its exact
// square. A step is far too short to wake a sleeping thread.
struct OrbitStep::Helpers {
    std::atomic<uint64_t> generation{0};
    std::atomic<int> done{0};
    std::atomic<bool> quit{false};
    std::array<std::thread, 2> threads;

    Helpers(mpfr_ptr exactR, mpfr_srcptr zr, mpfr_ptr exactI, mpfr_srcptr zi) {
        threads[0] = std::thread([=, this] { Work(exactR, zr); });
        threads[1] = std::thread([=, this] { Work(exactI, zi); });
    }
    ~Helpers() {
        quit.store(true, std::memory_order_release);
        for (std::thread& t : threads) t.join();
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    void Work(mpfr_ptr square, mpfr_srcptr part) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t now = generation.load(std::memory_order_acquire);
            while (now == seen) {
                if (quit.load(std::memory_order_acquire)) return;
                Pause();
                now = generation.load(std::memory_order_acquire);
            }
            seen = now;
            mpfr_sqr(square, part, MPFR_RNDN);
            done.fetch_add(1, std::memory_order_release);
        }
    }

    void Start() {
        done.store(0, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
    }
    void Wait() const {
        while (done.load(std::memory_order_acquire) != 2) Pause();
    }
};

OrbitStep::OrbitStep(int64_t precisionBits)
    : zr_(precisionBits),
      zi_(precisionBits),
      t_(precisionBits),
      zr2_(precisionBits),
      zi2_(precisionBits),
      exactR_(2 * precisionBits),
      exactI_(2 * precisionBits),
      minusFour_(8) {
    mpfr_set_si(minusFour_.get(), -4, MPFR_RNDN);
    Reset();
    if (precisionBits >= kOrbitHelpersFrom) {
        helpers_ = std::make_unique<Helpers>(exactR_.get(), zr_.get(), exactI_.get(), zi_.get());
    }
}

OrbitStep::~OrbitStep() = default;

void OrbitStep::Reset() {
    for (mpfr_ptr x : {zr_.get(), zi_.get(), t_.get(), zr2_.get(), zi2_.get(), exactR_.get(),
                       exactI_.get()}) {
        mpfr_set_zero(x, 1);
    }
}

void OrbitStep::Step(mpfr_srcptr cr, mpfr_srcptr ci) {
    // t holds zr zi from the step before.
    mpfr_mul_2ui(t_.get(), t_.get(), 1, MPFR_RNDN);
    mpfr_add(zi_.get(), t_.get(), ci, MPFR_RNDN);
    mpfr_sub(t_.get(), zr2_.get(), zi2_.get(), MPFR_RNDN);
    mpfr_add(zr_.get(), t_.get(), cr, MPFR_RNDN);
    Products();
}

void OrbitStep::Products() {
    // A square of p bits is exact at 2p bits; rounding it gives mpfr_sqr's value.
    if (helpers_ != nullptr) {
        helpers_->Start();
        mpfr_mul(t_.get(), zr_.get(), zi_.get(), MPFR_RNDN);
        helpers_->Wait();
    } else {
        mpfr_sqr(exactR_.get(), zr_.get(), MPFR_RNDN);
        mpfr_sqr(exactI_.get(), zi_.get(), MPFR_RNDN);
        mpfr_mul(t_.get(), zr_.get(), zi_.get(), MPFR_RNDN);
    }
    mpfr_set(zr2_.get(), exactR_.get(), MPFR_RNDN);
    mpfr_set(zi2_.get(), exactI_.get(), MPFR_RNDN);
}

void OrbitStep::Excess(mpfr_ptr x) const {
    mpfr_ptr terms[3] = {const_cast<mpfr_ptr>(exactR_.get()), const_cast<mpfr_ptr>(exactI_.get()),
                         const_cast<mpfr_ptr>(minusFour_.get())};
    mpfr_sum(x, terms, 3, MPFR_RNDN);
}

double OrbitStep::Norm() const {
    return mpfr_get_d(zr2_.get(), MPFR_RNDN) + mpfr_get_d(zi2_.get(), MPFR_RNDN);
}

}  // namespace deep::detail
