// The Polak-Ribiere conjugate-gradient direction for the POVM parameters, with restarts to the
// plain gradient. Buffers are K x N like A-dagger; <X, Y> = sum_k X_k^dagger Y_k.
#include "model/mut_inf.h"

double MutInf::calc_beta(const ComplexMatrix& G, const ComplexMatrix& G_old) const {
    // Polak-Ribiere for the real inner product Re<X, Y>; neither clamped nor guarded against a
    // zero denominator (a not-a-number beta makes the caller restart).
    Complex numerator = 0;
    Complex denominator = 0;
    for (int k = 0; k < K; ++k) {
        numerator += inner_product(G[k], G[k]) - inner_product(G[k], G_old[k]);
        denominator += inner_product(G_old[k], G_old[k]);
    }
    return numerator.real() / denominator.real();
}

void MutInf::calc_delta_A_dagger_CG(int& counter, ComplexMatrix& G, ComplexMatrix& G_old,
                                    ComplexMatrix& Dir, ComplexMatrix& D_old) const {
    // counter: consecutive conjugate steps; after 2 K N of them (the real parameters of
    // A-dagger) the next call restarts. On return G holds scratch and G_old the matrix the next
    // beta is computed from: this gradient after a kept conjugate step, otherwise what G held
    // before the final exchange (the rejected combination or the previous direction).
    const double beta = calc_beta(G, G_old);
    if (counter < 2 * K * N && beta > 0) {
        for (int k = 0; k < K; ++k)
            for (int n = 0; n < N; ++n) Dir[k][n] = G[k][n] + beta * D_old[k][n];
        Complex ascent = 0;
        for (int k = 0; k < K; ++k) ascent += inner_product(Dir[k], G[k]);
        if (ascent.real() > 0) {
            ++counter;
        } else {
            swap2D(Dir, G);  // not an ascent direction: take the gradient
            counter = 0;
        }
    } else {
        swap2D(Dir, G);
        counter = 0;
    }
    swap2D(G, G_old);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) D_old[k][n] = Dir[k][n];
}
