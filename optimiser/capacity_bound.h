#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/hermitian_channel.h"
#include "model/hermitian_eigen.h"
#include "optimiser/pure_state_search.h"

// The capacity bound of a state sigma of the channel's outputs:
//   U(sigma) = max over pure inputs psi of D(E(psi) || sigma)   (relative entropy, bits),
// E the channel (used C times: the HermitianChannel's N). For every ensemble, the Holevo
// quantity is at most U(sigma) (the average of D(E(rho_j) || sigma) over the ensemble is chi
// plus D(average output || sigma)), so U(sigma) is at least the Holevo capacity, which is at
// least the mutual information of every ensemble and measurement. With sigma the average
// output of an optimal ensemble, U(sigma) is the Holevo capacity.
//
// sigma is first mixed with 1e-13 of the maximally mixed state, so that its logarithm is
// finite: the bound of the mixture is still a bound, and differs from U(sigma) by no more than
// 2e-13 bits where U(sigma) is finite.

// D(E(psi) || sigma) in bits as a function of |psi><psi|, with its gradient operator
// E^dagger(log2 E(psi) - log2 sigma). The channel must outlive it.
class CapacityDivergence : public PureStateFunction {
  public:
    /// \param sigma  N_out x N_out, Hermitian, trace 1.
    CapacityDivergence(const HermitianChannel& channel, const Eigen::MatrixXcd& sigma);
    double value(const Eigen::VectorXcd& psi, Eigen::MatrixXcd* gradient) override;
    /// The top eigenvectors of -E^dagger(log2 sigma), the linear part of D, best first: the
    /// maximisers where E maps pure inputs to pure outputs.
    std::vector<Eigen::VectorXcd> linear_part_tops() const;

  private:
    const HermitianChannel& channel_;
    int N_in_, N_out_;                      // the inputs psi, the outputs and sigma
    Eigen::MatrixXd log_sigma_;             // N_out^2 x 1: dual coordinates of log2 sigma
    Eigen::MatrixXd state_, gradient_;      // N_in^2 x 1 each
    Eigen::MatrixXd output_, work_, dual_;  // N_out^2 x 1 each (work_ the larger)
    Eigen::MatrixXcd output_matrix_, log_output_;
    Eigen::VectorXd logs_;
    HermitianEigen eigen_;
};

struct CapacityBound {
    double bits = 0;       // U(sigma) as found: the best local maximum reached
    Eigen::VectorXcd psi;  // the input that attains it
    bool agreed = false;   // several independent climbs ended at it: only then is it U
    int starts = 0;        // climbs made
    long steps = 0;        // their steps, each two N x N eigen decompositions and the channel
};

/// U(sigma) by ascent over pure inputs from `anchors` (the states of the result, never counted
/// toward agreement), the top eigenvectors of -E^dagger(log2 sigma) and random points, until
/// three independent climbs end within 1e-7 bits of the best (or one reaches log2 min(N_in,
/// N_out), which bounds
/// it anyway) or the starts run out (more of them as N grows). A caller that only asks whether
/// U lies at or below `enough_above` bits has the search end once a climb passes it (not agreed),
/// and may ask for agreement within its own tolerance (`agreement`, bits) in place of 1e-7.
CapacityBound capacity_bound(const HermitianChannel& channel, const Eigen::MatrixXcd& sigma,
                             const std::vector<Eigen::VectorXcd>& anchors, std::uint64_t seed,
                             double enough_above = HUGE_VAL, double agreement = 1e-7);
