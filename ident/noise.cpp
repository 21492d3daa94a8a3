#include "noise.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "digits.h"

namespace ident {
namespace {

double round9(double v) { return std::strtod(fmt(v, 9).c_str(), nullptr); }

}  // namespace

double noise_of_curve(std::span<const double> x, std::span<const double> y, std::span<const double> sigma) {
    // Distinct abscissae with the (weighted) mean of their ordinates and its
    // variance for a unit noise; each repeated abscissa gives the difference
    // of its ordinate from the mean of the earlier ones, scaled to a unit
    // variance.
    std::vector<double> ux, uy, var, d;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = sigma.empty() ? 1.0 : sigma[i] * sigma[i];
        if (!ux.empty() && x[i] == ux.back()) {
            d.push_back((y[i] - uy.back()) / std::sqrt(v + var.back()));
            const double weight = 1 / var.back() + 1 / v;
            uy.back() = (uy.back() / var.back() + y[i] / v) / weight;
            var.back() = 1 / weight;
        } else {
            ux.push_back(x[i]);
            uy.push_back(y[i]);
            var.push_back(v);
        }
    }
    // The third divided difference over each four successive distinct
    // abscissae, divided by its standard deviation for a unit noise.
    for (std::size_t j = 0; j + 3 < ux.size(); ++j) {
        double sum = 0, v = 0;
        for (std::size_t l = j; l < j + 4; ++l) {
            double c = 1;
            for (std::size_t q = j; q < j + 4; ++q)
                if (q != l) c /= ux[l] - ux[q];
            sum += c * uy[l];
            v += c * c * var[l];
        }
        if (v > 0 && std::isfinite(v)) d.push_back(sum / std::sqrt(v));
    }
    if (d.empty()) return 0;
    std::vector<double> size(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) size[i] = std::fabs(d[i]);
    const auto mid = size.begin() + static_cast<std::ptrdiff_t>(size.size() / 2);
    std::nth_element(size.begin(), mid, size.end());
    // The median of |d| is 0.6745 standard deviations of a normal noise.
    const double rough = *mid / 0.6744897501960817;
    double s2 = 0;
    std::size_t n = 0;
    for (double v : d)
        if (std::fabs(v) <= 3.5 * rough) {
            s2 += v * v;
            ++n;
        }
    // A normal variable cut at 3.5 standard deviations keeps 0.99389 of its variance.
    return n > 0 ? std::sqrt(s2 / static_cast<double>(n) / 0.9938875) : 0;
}

double decimal_unit(std::span<const double> y) {
    std::vector<double> units;
    for (double v : y) {
        if (v == 0 || !std::isfinite(v)) continue;
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
        const auto e = t.find('e');
        int digits = 0;
        for (std::size_t i = 0; i < e; ++i) digits += t[i] >= '0' && t[i] <= '9';
        int exponent = 0;
        std::from_chars(t.data() + e + 1 + (t[e + 1] == '+'), t.data() + t.size(), exponent);
        units.push_back(std::pow(10.0, exponent - digits + 1));
    }
    if (units.empty()) return 0;
    const auto mid = units.begin() + static_cast<std::ptrdiff_t>(units.size() / 2);
    std::nth_element(units.begin(), mid, units.end());
    return *mid;
}

// The RMS change of the model over the points when the pairs are written
// in nine digits as the joint step reads them (positions, dampings, the
// numerator TQ; the constant is its own): the precision of the suite's
// results files.
double nine_digit_rms(const Fit& f, std::span<const double> w) {
    if (f.pairs.empty() || w.empty()) return 0;
    const auto tq = amplitudes_to_tq(f.pairs);
    std::vector<double> tq9(tq.size()), inv9(f.pairs.size()), xi9(f.pairs.size());
    for (std::size_t j = 0; j < tq.size(); ++j) tq9[j] = round9(tq[j]);
    for (std::size_t k = 0; k < f.pairs.size(); ++k) {
        inv9[k] = std::exp(-round9(f.pairs[k].lw));
        xi9[k] = round9(f.pairs[k].xi);
    }
    double s2 = 0;
    for (double v : w) {
        double exact = f.c, q = 0, p = 1, pw = 1;
        for (const auto& pr : f.pairs) exact += pair_term(pr, v);
        for (double t : tq9) {
            q += t * pw;
            pw *= v;
        }
        for (std::size_t k = 0; k < f.pairs.size(); ++k) {
            const double u = v * inv9[k];
            p *= u * u + 2 * xi9[k] * u + 1;
        }
        const double d = f.c + q / p - exact;
        s2 += d * d;
    }
    const double r = std::sqrt(s2 / static_cast<double>(w.size()));
    return std::isfinite(r) ? r : 0;
}

// The noise floor of a fit: what the digits of the data (a rounding of
// unit/sqrt(12)), the nine digits of the results files and the arithmetic
// leave of an exact curve.
double noise_floor(const Fit& f, const Sample& sample, std::span<const double> y, double unit) {
    double big = 0;
    for (double v : y) big = std::max(big, std::fabs(v));
    const double arithmetic = 4 * std::numeric_limits<double>::epsilon() * big;
    const double nine = nine_digit_rms(f, sample.w);
    const double each = std::sqrt(unit * unit / 12 + nine * nine + arithmetic * arithmetic);
    if (sample.wt.empty()) return each;
    // Weighted: the floor of each point in its weight's units.
    double s2 = 0;
    for (double wt : sample.wt) s2 += each * each * wt * wt;
    return std::sqrt(s2 / static_cast<double>(sample.wt.size()));
}

}  // namespace ident
