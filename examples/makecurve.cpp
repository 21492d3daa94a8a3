// makecurve: writes the synthetic response curve of the bundled example.
//
//   makecurve [DIR]
//
// The curve is a constant, one real pole (known: the example's starting
// modes.id lists it) and two pole pairs (to be identified), plus a little
// Gaussian noise from a fixed seed, so every run writes the same files.
// It is sampled at 100 abscissae spaced evenly in log10 from 10^-2.5 to
// 10^2.45 and written to DIR (default: the current directory) as
//   cpl.dat    npts, then abscissa and ordinate pairs (the input of polfit2)
//   id.dat     the same points with the base-10 log of the abscissa
//              (the input of polstrip and polfitn)
//   truth.dat  the parameters the curve was made from
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pairs.h"

namespace {

// The example's modes. Positions are natural logarithms of the abscissae
// 10^-1.5, 1 and 10^1.5 (with nine digits, as a mode list holds them).
constexpr double kConstant = 0.2;
constexpr double kPoleRho = 0.0;  // the known real pole
constexpr double kPoleA = 0.6;
const std::vector<example::Pair> kPairs = {
    {-3.45387764, 0.2, 1.0, 0.5},
    {3.45387764, 0.35, 0.8, -0.3},
};
constexpr double kNoiseSigma = 0.001;
constexpr std::uint64_t kSeed = 20240611;

constexpr int kPoints = 100;
double log10_abscissa(int i) { return (i - 50) / 20.0; }  // i = 0..99: -2.5 .. 2.45

// splitmix64: a small generator whose sequence is the same on every platform.
struct Noise {
    std::uint64_t state;
    double uniform() {  // in (0, 1)
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    }
    double gaussian(double sigma) {  // Box-Muller, one value per call
        const double u = uniform(), v = uniform();
        return sigma * std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

double curve(double t) {
    double y = kConstant + example::pole_term(kPoleRho, kPoleA, t);
    for (const auto& p : kPairs) y += example::pair_term(p, t);
    return y;
}

bool write_files(const std::string& dir) {
    const std::string cpl_name = dir + "/cpl.dat", id_name = dir + "/id.dat", truth_name = dir + "/truth.dat";
    std::FILE* cpl = std::fopen(cpl_name.c_str(), "w");
    std::FILE* id = std::fopen(id_name.c_str(), "w");
    std::FILE* truth = std::fopen(truth_name.c_str(), "w");
    bool ok = cpl && id && truth;
    if (ok) {
        std::fprintf(cpl, "%d   npts\n", kPoints);
        std::fprintf(id, "%d   Nombre de points\n", kPoints);
        Noise noise{kSeed};
        for (int i = 0; i < kPoints; ++i) {
            const double x10 = log10_abscissa(i);
            const double s = std::pow(10.0, x10);
            const double y = curve(std::log(s)) + noise.gaussian(kNoiseSigma);
            std::fprintf(cpl, "%.9g %.9g\n", s, y);
            std::fprintf(id, "%.9g %.9g\n", x10, y);
        }
        std::fprintf(truth,
                     "# The parameters the example curve was made from (makecurve).\n"
                     "# rho: natural logarithm of the characteristic abscissa exp(rho);\n"
                     "# a pair adds (a*s + b)/(s^2 + 2*xi*s + 1), a pole a/(s + 1), s = abscissa/exp(rho).\n"
                     "# polfitn's amplitudes TQ of the two pairs together are on the tq line.\n");
        std::fprintf(truth, "constant %.9g\n", kConstant);
        std::fprintf(truth, "noise    %.9g   seed %llu\n", kNoiseSigma, static_cast<unsigned long long>(kSeed));
        std::fprintf(truth, "pole     %.9g %.9g   rho a (known: listed in modes.id)\n", kPoleRho, kPoleA);
        for (const auto& p : kPairs)
            std::fprintf(truth, "pair     %.9g %.9g %.9g %.9g   rho xi a b\n", p.rho, p.xi, p.a, p.b);
        std::fprintf(truth, "tq      ");
        for (double q : example::amplitudes_to_tq(kPairs)) std::fprintf(truth, " %.9g", q);
        std::fprintf(truth, "\n");
    }
    if (cpl && std::fclose(cpl) != 0) ok = false;
    if (id && std::fclose(id) != 0) ok = false;
    if (truth && std::fclose(truth) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: makecurve [DIR]\n");
        return 1;
    }
    const std::string dir = argc == 2 ? argv[1] : ".";
    if (!write_files(dir)) {
        std::fprintf(stderr, "makecurve: cannot write cpl.dat, id.dat and truth.dat in %s\n", dir.c_str());
        return 2;
    }
    return 0;
}
