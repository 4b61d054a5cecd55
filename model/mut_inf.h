#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/draw_generator.h"
#include "model/matrix.h"

class MutInf;
struct RunOptions;  // optimiser/classic/run_options.h
struct RunSummary;  // optimiser/classic/run_summary.h

// One accessible-information problem: its sizes, the channel's Kraus operators, the input
// statistical operators and POVM outcomes, and every numerical routine that works on them.
// Routines work over the current N: only the leading N entries of a vector or N x N block of a
// matrix are read or written, whatever the size of the container handed in.
// The stores are sized to the problem: rho holds J states, POVM at least K outcomes, all
// N x N, and Cap C x M operators of D x D. A problem holds no scratch and no cache: copies are
// cheap and independent, and two problems can be searched on two threads at once.
class MutInf {
  public:
    // The largest D, N, J and K (and M and C) a problem may have; the stores grow only with
    // the sizes in use.
    static constexpr int largest_size = 64;
    static constexpr int capacity = largest_size;  // the former name of largest_size

    int DG_percentage;  // chance (0 to 100) that an iteration takes the direct gradient
    double MI;          // bits; the current point of a run, after it the maximum found
    double new_MI;      // bits; the latest trial point
    double alpha;       // step size of the POVM-parameter update
    double epsilon;     // step size of the input-state update
    double golden_ratio;
    double tolerance;  // relative tolerance of the convergence test
    double alpha_tolerance;
    double epsilon_tolerance;
    std::string output_file;  // path of the run report
    RealMatrix prob_table;    // (J+1) x (K+1): p(j,k); row marginals in column K, column in row J
    int D;                    // dimension of each Kraus operator
    int N;                    // dimension of the statistical operators and POVM outcomes
    int J;                    // number of input statistical operators
    int K;                    // number of POVM outcomes
    int M;                    // number of Kraus operators of each channel
    int C;                    // number of channels used in parallel
    ComplexMatrix3D rho;      // input states; their traces are the priors and sum to 1
    ComplexMatrix3D POVM;     // POVM outcomes, rank one after a run
    ComplexMatrix4D Cap;      // Cap[c][m]: Kraus operator m of channel c, D x D

    DrawGenerator generator;  // the draws of the current run

    MutInf(int D, int N, int J, int K, int M, int C);

    // ---- problem model ----
    int getK() const { return K; }
    int getJ() const { return J; }
    int getM() const { return M; }
    int getC() const { return C; }
    // A copy of a stored matrix; one beyond the store is all zeros (N x N, or D x D for Cap).
    ComplexMatrix getrho(int j) const;
    ComplexMatrix getPOVM(int k) const;
    ComplexMatrix getCap(int c, int m) const;
    // part 0 replaces the real part; any other value replaces the imaginary part. A store too
    // small for the entry grows to hold it.
    void setrhoElement(int j, int row, int col, double value, int part);
    void setPOVMElement(int k, int row, int col, double value, int part);
    void setCapElement(int c, int m, int row, int col, double value, int part);
    // Entries inside the new sizes keep their values; the stores shrink or grow to the sizes.
    void UpdaterhoDimension(int J, int N);
    void UpdatePOVMDimension(int K, int N);  // clears every POVM outcome; K becomes max(K, N)
    void UpdateCapDimension(int C, int M, int D);
    // rho J x N x N, POVM K x N x N and Cap C x M x D x D, each keeping its entries inside
    // both its old and its new extents: the shape a run works on.
    void fit_stores();

    // ---- complex matrix toolkit ----
    static ComplexVector InitVector(int n);
    static ComplexMatrix Init2DMatrix(int r, int c);
    static RealMatrix Init2DRealMatrix(int r, int c);
    static ComplexMatrix3D Init3DMatrix(int n, int r, int c);
    static ComplexMatrix4D Init4DMatrix(int a, int n, int r, int c);
    Complex inner_product(ConstComplexRow u, ConstComplexRow v) const;  // u^dagger v
    Complex cal_trace(const ComplexMatrix& X) const;
    static double cal_modulus(Complex z);
    static double LOG2(double x);  // 0 for exactly 0
    static int cal_power(int base, int exponent);
    void matrix_add_matrix(ComplexMatrix& A, const ComplexMatrix& B) const;
    void matrix_times_matrix(ComplexMatrix& P, const ComplexMatrix& A,
                             const ComplexMatrix& B) const;
    void matrix_times_vector(ComplexRow y, const ComplexMatrix& A, ConstComplexRow x) const;
    void outer_product_add(ComplexMatrix& X, ConstComplexRow u,
                           ConstComplexRow v) const;  // X += u v^dagger
    void scalar_times_vector(ComplexRow y, double s, ConstComplexRow x) const;
    void scalar_times_matrix(ComplexMatrix& B, double s, const ComplexMatrix& A) const;
    void complex_times_matrix(ComplexMatrix& B, Complex c, const ComplexMatrix& A) const;
    void transpose_conjugate(ComplexMatrix& X) const;
    static void swap2D(ComplexMatrix& A, ComplexMatrix& B);
    static void swap3D(ComplexMatrix3D& X, ComplexMatrix3D& Y);

    // ---- channel, probabilities and mutual information ----
    // The composite channel's Kraus operators K_l over the leading N x N block, kept as their
    // non-zero entries: Kronecker products are mostly zeros, and skipping them leaves every sum
    // with the same non-zero terms in the same order, so the results are those of the dense
    // products. Built from Cap[0], C, M, D and N by composite_channel(); whoever applies the
    // channel many times builds it once and keeps it.
    struct KrausEntry {
        int index;  // the column (in a row list) or the row (in a column list)
        Complex value;
    };
    struct CompositeChannel {
        int C = 0, M = 0, D = 0, N = 0;
        std::vector<std::vector<std::vector<KrausEntry>>> rows;     // rows[l][i]: K_l[i][col]
        std::vector<std::vector<std::vector<KrausEntry>>> columns;  // columns[l][c]: K_l[row][c]
        // Asked every few composite operators of an application that has gone on for
        // `patience` (a shorter one always ends whole, so that a run stopped at once still has
        // its first point); true cuts it short, leaving its output incomplete: whoever gave it
        // discards what the application made. Empty: never asked. It must stay true once it is.
        std::function<bool()> stop;
        static constexpr std::size_t stop_interval = 16;
        static constexpr std::chrono::milliseconds patience{100};
        bool stop_asked(std::size_t l, std::chrono::steady_clock::time_point began) const {
            return stop && l % stop_interval == 0 &&
                   std::chrono::steady_clock::now() - began > patience && stop();
        }
    };
    /// \param stop  Asked while the operators are built (a stop leaves the channel incomplete)
    ///               and kept in the channel for its applications; optional.
    CompositeChannel composite_channel(const std::function<bool()>& stop = {}) const;

    void cal_kroneckerProduct(ComplexMatrix3D& out, const ComplexMatrix3D& base,
                              const std::function<bool()>& stop = {}) const;
    void rho_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix3D& states) const;
    void povm_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix& A) const;
    // The same with a channel built before and an N x N work matrix: they allocate nothing.
    void rho_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix3D& states,
                             const CompositeChannel& channel, ComplexMatrix& work) const;
    void povm_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix& A,
                              const CompositeChannel& channel, ComplexMatrix& outcome,
                              ComplexMatrix& work) const;
    void calc_prob_table(const ComplexMatrix& A, const ComplexMatrix3D& states);
    double calc_MI_from_prob_table(const RealMatrix& table) const;
    // calc_prob_table with the channel already applied: outputs[j] = E(rho_j).
    void calc_prob_table_from_outputs(const ComplexMatrix& A, const ComplexMatrix3D& outputs);
    /// The table of the POVM parameters A and the channel outputs[j] = E(rho_j).
    /// \param table  Out: (J+1) x (K+1), refitted when its shape differs.
    /// \param image  Work vector of N entries.
    void fill_prob_table(RealMatrix& table, const ComplexMatrix& A, const ComplexMatrix3D& outputs,
                         ComplexVector& image) const;
    // The marginals of a table whose p(j,k), j < J, k < K, are filled: row sums in column K,
    // column sums in row J, and 0 in the corner.
    static void fill_prob_table_marginals(RealMatrix& table, int J, int K);

    // ---- optimiser: starting points and POVM parameterisation ----
    void gen_rho(ComplexMatrix3D& states);
    void gen_A_dagger(ComplexMatrix& A, ComplexMatrix& S);
    void calc_L_inverse(ComplexMatrix& L, ComplexMatrix& L_inv, const ComplexMatrix& S) const;

    // ---- optimiser: gradient ----
    // With w(j,k) = LOG2(p(j,k) / (p_j q_k)) from a table that must belong to the point:
    // R_k = sum_j w(j,k) E(rho_j); T_j = sum_k w(j,k) E^dagger(a_k a_k^dagger), through the
    // adjoint channel, so that T_j is the derivative of the information with respect to rho_j.
    // The forms without a table read prob_table.
    void calc_R(ComplexMatrix3D& R, const ComplexMatrix3D& states) const;
    void calc_T(ComplexMatrix3D& T, const ComplexMatrix& A) const;
    void calc_R(ComplexMatrix3D& R, const ComplexMatrix3D& states, const RealMatrix& table,
                const CompositeChannel& channel) const;
    void calc_T(ComplexMatrix3D& T, const ComplexMatrix& A, const RealMatrix& table,
                const CompositeChannel& channel) const;
    void calc_grad_MI(ComplexMatrix& G, const ComplexMatrix3D& R, const ComplexMatrix& A) const;

    // ---- optimiser: conjugate-gradient direction ----
    double calc_beta(const ComplexMatrix& G, const ComplexMatrix& G_old) const;
    void calc_delta_A_dagger_CG(int& counter, ComplexMatrix& G, ComplexMatrix& G_old,
                                ComplexMatrix& Dir, ComplexMatrix& D_old) const;

    // ---- optimiser: trial step and line search ----
    // The trial step and line search themselves are TrialStep and choose_steps
    // (optimiser/classic/trial_step.h); these members are their faces on the problem's own
    // members.

    // The mutual information of the trial point (alpha, epsilon) from (A_dagger, rho) along
    // delta_A_dagger; leaves the trial point in new_A_dagger and new_rho and its table in
    // prob_table.
    double calc_MI(double alpha, double epsilon, ComplexMatrix& new_A_dagger,
                   const ComplexMatrix& A_dagger, const ComplexMatrix& delta_A_dagger,
                   ComplexMatrix3D& new_rho, const ComplexMatrix3D& rho);
    // Work matrices of one trial step, N x N unless said; owned by whoever evaluates steps.
    struct StepWork {
        explicit StepWork(int N);
        ComplexMatrix identity;     // the N x N identity
        ComplexMatrix P, Q;         // rho_j Q_j and Q_j of the state step
        ComplexMatrix S, L, L_inv;  // L and L_inv stay zero above the diagonal
        ComplexVector row;          // N: L_inv b_k before it is copied back
    };
    void calc_new_A_dagger(double alpha, ComplexMatrix& new_A_dagger, const ComplexMatrix& A_dagger,
                           const ComplexMatrix& delta_A_dagger) const;
    void calc_new_A_dagger(double alpha, ComplexMatrix& new_A_dagger, const ComplexMatrix& A_dagger,
                           const ComplexMatrix& delta_A_dagger, StepWork& work) const;
    /// \param T  In: the per-state operators. Out: shifted by -current_MI on the diagonal.
    void calc_new_rho(double epsilon, double current_MI, ComplexMatrix3D& new_rho,
                      const ComplexMatrix3D& rho, ComplexMatrix3D& T) const;
    // calc_new_rho after its shift: T_shifted holds T_j - current_MI * I and is only read.
    void calc_new_rho_from_shifted_T(double epsilon, ComplexMatrix3D& new_rho,
                                     const ComplexMatrix3D& rho, const ComplexMatrix3D& T_shifted,
                                     StepWork& work) const;
    // Chooses alpha, then epsilon, from (A_dagger, rho) whose value is MI; leaves the steps in
    // alpha and epsilon, the last evaluation's value in new_MI, its point in new_A_dagger and
    // new_rho and its table in prob_table.
    void find_alpha_and_epsilon(ComplexMatrix& new_A_dagger, const ComplexMatrix& A_dagger,
                                const ComplexMatrix& delta_A_dagger, ComplexMatrix3D& new_rho,
                                const ComplexMatrix3D& rho);

    // ---- optimiser: the run ----
    // The classic single search (optimiser/classic/run.cpp); the form without options is
    // defined beside RunOptions.
    RunSummary calcMutualInformation(const RunOptions& options);
    RunSummary calcMutualInformation();
    // Merges POVM outcomes that carry the same information: columns of prob_table (rows j < J)
    // parallel to rounding, whose merging loses, all merges together, at most 1e-12 of
    // max(I, 1 bit). The higher-numbered outcome is added into the lower one and the last
    // outcome in use takes its slot; K falls by one per merge. prob_table must be the table of
    // the POVM's point; it becomes the (J+1) x (K+1) table of the outcomes left.
    void merge_POVM_outcomes();
};
