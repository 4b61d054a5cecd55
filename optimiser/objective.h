#pragma once

#include <memory>
#include <vector>

#include "model/hermitian_channel.h"
#include "model/information.h"
#include "model/point.h"
#include "optimiser/outcome_block.h"
#include "optimiser/state_block.h"

// The mutual information (bits) as a function of the search's real parameters, the state
// block's followed by the outcome block's, with its exact gradient. A held side is moved
// through the channel once: held states by their images E(rho_j), held outcomes by their
// effects E^dagger(Pi_k), so that an evaluation applies the channel only when both sides are
// searched. One evaluation costs about 3 J K N^2 real multiply-adds, plus the blocks' own
// work and the channel. The states live on the channel's inputs (N_in), their images and the
// outcomes on its outputs (N_out); the two differ for a channel between spaces of different
// dimension.
//
// Holds its own work space: one object per thread. The channel must outlive it.
class Objective {
  public:
    Objective(const HermitianChannel& channel, StateBlock states, OutcomeBlock outcomes);
    /// The Holevo quantity chi = S(sum_j E(rho_j)) - sum_j p_j S(E(rho_j) / p_j) of the states'
    /// outputs (bits) in place of the mutual information: states only (K = 1, the trivial
    /// measurement). Its maximum is the Holevo capacity of the channel. An evaluation costs J + 1
    /// eigen decompositions of N_out x N_out and the channel both ways.
    static Objective holevo(const HermitianChannel& channel, StateBlock states);
    bool is_holevo() const { return holevo_; }

    int size() const { return states_.size() + outcomes_.size(); }
    int J() const { return states_.J(); }
    int K() const { return outcomes_.K(); }
    const StateBlock& state_block() const { return states_; }
    const OutcomeBlock& outcome_block() const { return outcomes_; }
    const HermitianChannel& channel() const { return channel_; }

    /// The parameters x of a point (its held sides are ignored); false when it is no valid
    /// point.
    bool parameters(const Point& point, std::vector<double>& x) const;

    /// The value in bits, and its gradient in every parameter when `gradient` is not null;
    /// not a number at a point that is not valid, or when the channel's stop cut an
    /// application short.
    double value_and_gradient(const double* x, double* gradient);
    double value(const double* x) { return value_and_gradient(x, nullptr); }

    /// The point of parameters x (held sides as given; A_dagger empty for held outcomes) and
    /// the table of the last evaluation, which this call makes at x.
    Point point(const double* x);
    const InformationTable& table() const { return table_; }

    /// The effects E^dagger(Pi_k) of the point of parameters x (dual coordinates, N_in^2 x K);
    /// evaluates at x, so table() is then that point's.
    const Eigen::MatrixXd& effects(const double* x);
    /// The images E(rho_j) of the point of parameters x (coordinates, N_out^2 x J).
    const Eigen::MatrixXd& images(const double* x);

  private:
    const HermitianChannel& channel_;
    StateBlock states_;
    OutcomeBlock outcomes_;
    int N_in_, N_out_;
    Eigen::MatrixXd state_coordinates_;  // N_in^2 x J: rho_j
    Eigen::MatrixXd images_;             // N_out^2 x J: E(rho_j); fixed for held states
    Eigen::MatrixXd outcome_dual_;       // N_out^2 x K: Pi_k, dual coordinates
    Eigen::MatrixXd effects_;            // N_in^2 x K: E^dagger(Pi_k), dual; for held outcomes
    Eigen::MatrixXd work_;               // the channel's scratch
    Eigen::MatrixXd weighted_outcomes_;  // N_out^2 x J: sum_k W(j,k) Pi_k (dual)
    Eigen::MatrixXd T_;                  // N_in^2 x J: dI/d rho_j (dual)
    Eigen::MatrixXd weighted_images_;    // N_out^2 x K: sum_j W(j,k) E(rho_j)
    InformationTable table_;
    bool holevo_ = false;
    bool cut_short_ = false;  // a stop cut the held side's channel application short

    double holevo_value_and_gradient(const double* x, double* gradient);
};
