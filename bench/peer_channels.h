#pragma once
// The channels of the yardstick script (/work/shared/peers/accinfo_peer.py), for the programs
// that compare with it.
#include <cmath>
#include <string>

#include "model/mut_inf.h"

// Kraus operators of one use, as the yardstick script defines them.
inline bool peer_channel_kraus(const std::string& name, double par, ComplexMatrix3D& kraus) {
    const Complex i(0, 1);
    if (name == "depol") {
        const double a = std::sqrt(1 - 3 * par / 4), b = std::sqrt(par / 4);
        kraus = {{{a, 0.0}, {0.0, a}},
                 {{0.0, b}, {b, 0.0}},
                 {{0.0, -i * b}, {i * b, 0.0}},
                 {{b, 0.0}, {0.0, -b}}};
    } else if (name == "ampdamp") {
        kraus = {{{1.0, 0.0}, {0.0, std::sqrt(1 - par)}}, {{0.0, std::sqrt(par)}, {0.0, 0.0}}};
    } else if (name == "dephase") {
        const double a = std::sqrt(1 - par / 2), b = std::sqrt(par / 2);
        kraus = {{{a, 0.0}, {0.0, a}}, {{b, 0.0}, {0.0, -b}}};
    } else if (name == "qutrit-ad") {
        kraus = MutInf::Init3DMatrix(3, 3, 3);
        kraus[0][0][0] = 1;
        kraus[0][1][1] = kraus[0][2][2] = std::sqrt(1 - par);
        kraus[1][0][1] = kraus[2][0][2] = std::sqrt(par);
    } else if (name == "qutrit-weyl") {
        // sqrt(1 - p) I, sqrt(p/2) X, sqrt(p/2) Z with the shift X|n> = |n+1> and the clock Z.
        kraus = MutInf::Init3DMatrix(3, 3, 3);
        const double pi = 3.141592653589793;
        const Complex w = std::polar(1.0, 2 * pi / 3);
        for (int n = 0; n < 3; ++n) {
            kraus[0][n][n] = std::sqrt(1 - par);
            kraus[1][(n + 1) % 3][n] = std::sqrt(par / 2);
            kraus[2][n][n] = std::sqrt(par / 2) * std::pow(w, n);
        }
    } else {
        return false;
    }
    return true;
}
