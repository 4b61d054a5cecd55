// The composite channel, its action on states and POVM outcomes, the joint probability table
// of inputs and outcomes, and its mutual information in bits.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/mut_inf.h"

void MutInf::cal_kroneckerProduct(ComplexMatrix3D& out, const ComplexMatrix3D& base,
                                  const std::function<bool()>& stop) const {
    const auto began = std::chrono::steady_clock::now();
    // Operators are held in N x N matrices, zero outside their own dimension. Only the leading
    // N x N block of a product is ever read, and it needs only the leading blocks of its
    // factors, so no stage builds more than that: D^C may be far beyond N.
    ComplexMatrix3D current = Init3DMatrix(M, N, N);
    int dim = std::min(D, N);  // rows and columns of the current operators that are built
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < dim; ++r)
            for (int s = 0; s < dim; ++s) current[m][r][s] = base[m][r][s];

    for (int t = 1; t < C; ++t) {
        const int count = static_cast<int>(current.size());
        const int next_dim = dim * D < N ? dim * D : N;
        ComplexMatrix3D next = Init3DMatrix(count * M, N, N);
        // Index i*M + m holds P_i (x) K_m: the product so far is the left factor.
        for (int i = 0; i < count; ++i)
            for (int m = 0; m < M; ++m) {
                if (stop && m == 0 &&
                    std::chrono::steady_clock::now() - began > CompositeChannel::patience &&
                    stop()) {
                    out.clear();
                    return;
                }
                ComplexMatrix& product = next[i * M + m];
                for (int r = 0; r < next_dim; ++r)
                    for (int s = 0; s < next_dim; ++s)
                        product[r][s] = current[i][r / D][s / D] * base[m][r % D][s % D];
            }
        current.swap(next);
        dim = next_dim;
    }
    out.swap(current);
}

MutInf::CompositeChannel MutInf::composite_channel(const std::function<bool()>& stop) const {
    const auto began = std::chrono::steady_clock::now();
    CompositeChannel channel;
    channel.stop = stop;
    ComplexMatrix3D kraus;
    cal_kroneckerProduct(kraus, Cap[0], stop);
    channel.rows.assign(kraus.size(), std::vector<std::vector<KrausEntry>>(N));
    channel.columns.assign(kraus.size(), std::vector<std::vector<KrausEntry>>(N));
    for (std::size_t l = 0; l < kraus.size(); ++l) {
        if (channel.stop_asked(l, began)) break;
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                if (kraus[l][r][c] != Complex(0.0)) {
                    channel.rows[l][r].push_back({c, kraus[l][r][c]});
                    channel.columns[l][c].push_back({r, kraus[l][r][c]});
                }
    }
    channel.C = C, channel.M = M, channel.D = D, channel.N = N;
    return channel;
}

void MutInf::rho_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix3D& states) const {
    ComplexMatrix work = Init2DMatrix(N, N);
    rho_after_Capacitor(out, states, composite_channel(), work);
}

void MutInf::povm_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix& A) const {
    ComplexMatrix outcome = Init2DMatrix(N, N);
    ComplexMatrix work = Init2DMatrix(N, N);
    povm_after_Capacitor(out, A, composite_channel(), outcome, work);
}

void MutInf::rho_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix3D& states,
                                 const CompositeChannel& channel, ComplexMatrix& T1) const {
    // out[j] += sum_l K_l rho_j K_l^dagger: first T1 = K_l rho_j, then T1 K_l^dagger, whose
    // entry (i, c) sums T1[i][k] conj(K_l[c][k]) over the non-zero entries of row c of K_l.
    const auto began = std::chrono::steady_clock::now();
    for (int j = 0; j < J; ++j) {
        const ComplexMatrix& rho_j = states[j];
        for (std::size_t l = 0; l < channel.rows.size(); ++l) {
            if (channel.stop_asked(l, began)) return;
            const std::vector<std::vector<KrausEntry>>& rows = channel.rows[l];
            for (int i = 0; i < N; ++i)
                for (int c = 0; c < N; ++c) {
                    Complex sum = 0;
                    for (const KrausEntry& e : rows[i]) sum += e.value * rho_j[e.index][c];
                    T1[i][c] = sum;
                }
            for (int i = 0; i < N; ++i)
                for (int c = 0; c < N; ++c) {
                    Complex sum = 0;
                    for (const KrausEntry& e : rows[c]) sum += T1[i][e.index] * std::conj(e.value);
                    out[j][i][c] += sum;
                }
        }
    }
}

void MutInf::povm_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix& A,
                                  const CompositeChannel& channel, ComplexMatrix& outcome,
                                  ComplexMatrix& T1) const {
    // out[k] += sum_l K_l^dagger Pi_k K_l, the adjoint channel on Pi_k = a_k a_k^dagger: the
    // map for which tr(Pi_k E(rho)) = tr(E^dagger(Pi_k) rho), so the derivative of p(j,k) with
    // respect to rho_j. It differs from E itself unless the channel is self-adjoint (amplitude
    // damping is not).
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < K; ++k) {
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) outcome[r][s] = 0;
        outer_product_add(outcome, A[k], A[k]);
        for (std::size_t l = 0; l < channel.columns.size(); ++l) {
            if (channel.stop_asked(l, began)) return;
            const std::vector<std::vector<KrausEntry>>& columns = channel.columns[l];
            // T1 = K_l^dagger Pi_k: entry (i, c) sums conj(K_l[k][i]) Pi_k[k][c].
            for (int i = 0; i < N; ++i)
                for (int c = 0; c < N; ++c) {
                    Complex sum = 0;
                    for (const KrausEntry& e : columns[i])
                        sum += std::conj(e.value) * outcome[e.index][c];
                    T1[i][c] = sum;
                }
            for (int i = 0; i < N; ++i)
                for (int c = 0; c < N; ++c) {
                    Complex sum = 0;
                    for (const KrausEntry& e : columns[c]) sum += T1[i][e.index] * e.value;
                    out[k][i][c] += sum;
                }
        }
    }
}

void MutInf::calc_prob_table(const ComplexMatrix& A, const ComplexMatrix3D& states) {
    ComplexMatrix3D outputs = Init3DMatrix(J, N, N);
    rho_after_Capacitor(outputs, states);
    calc_prob_table_from_outputs(A, outputs);
}

void MutInf::calc_prob_table_from_outputs(const ComplexMatrix& A, const ComplexMatrix3D& outputs) {
    ComplexVector image = InitVector(N);
    fill_prob_table(prob_table, A, outputs, image);
}

void MutInf::fill_prob_table(RealMatrix& table, const ComplexMatrix& A,
                             const ComplexMatrix3D& outputs, ComplexVector& image) const {
    // Every entry is written, so a table of the right shape is reused as it is.
    table.resize(J + 1, K + 1);
    for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) {
            matrix_times_vector(image, outputs[j], A[k]);
            double p = inner_product(A[k], image).real();
            if (p < 0) p = 0;  // rounding; a not-a-number stays as it is
            table[j][k] = p;
        }
    }
    fill_prob_table_marginals(table, J, K);
}

void MutInf::fill_prob_table_marginals(RealMatrix& table, int J, int K) {
    for (int j = 0; j < J; ++j) {
        double row_sum = 0;
        for (int k = 0; k < K; ++k) row_sum += table[j][k];
        table[j][K] = row_sum;
    }
    for (int k = 0; k < K; ++k) {
        double column_sum = 0;
        for (int j = 0; j < J; ++j) column_sum += table[j][k];
        table[J][k] = column_sum;
    }
    table[J][K] = 0;
}

double MutInf::calc_MI_from_prob_table(const RealMatrix& table) const {
    // LOG2(0) is 0, so an impossible event contributes nothing even when a marginal is 0.
    double information = 0;
    for (int j = 0; j < J; ++j)
        for (int k = 0; k < K; ++k) {
            const double p = table[j][k];
            information += p * ((LOG2(p) - LOG2(table[j][K])) - LOG2(table[J][k]));
        }
    return information;
}
