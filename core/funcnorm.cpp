#include "funcnorm.h"

#include <cmath>

namespace pf {

void funcnorm(FitState& s) {
    const int ipp = s.ipar;
    const int namp = 2 * ipp;
    Deriv& dv = s.deriv;
    for (int k = 1; k <= ipp; ++k) {
        for (int j = 1; j <= namp; ++j) {
            dv.dnr[basis_pair(j, k)] = 0.0;
            dv.dnx[basis_pair(j, k)] = 0.0;
        }
    }
    for (int j = 1; j <= namp; ++j) dv.fn[j - 1] = 0.0;

    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = s.data2bf.x[i - 1];
        const double sig = s.data2bf.sig[i - 1];
        const double sig2 = sig * sig;
        double den = 1.0;
        for (int k = 1; k <= ipp; ++k) {
            den = (std::exp(x) * den) * 2.0 * (std::cosh(x - s.par.trho[k - 1]) + s.par.txi[k - 1]);
        }
        const double d = 1.0 / den;
        dv.d[i - 1] = d;
        for (int j = 1; j <= namp; ++j) {
            dv.fn[j - 1] = dv.fn[j - 1] + std::exp(static_cast<double>(2 * j - 2) * x) * d * d / sig2;
        }
        for (int k = 1; k <= ipp; ++k) {
            const double u = x - s.par.trho[k - 1];
            const double den2 = std::cosh(u) + s.par.txi[k - 1];
            const double dr = std::sinh(u) * d / den2;
            const double dx = -d / den2;
            dv.dr[point_pair(i, k)] = dr;
            dv.dx[point_pair(i, k)] = dx;
            for (int j = 1; j <= namp; ++j) {
                const double e = std::exp(static_cast<double>(2 * j - 2) * x);
                dv.dnr[basis_pair(j, k)] = dv.dnr[basis_pair(j, k)] + e * d * dr / sig2;
                dv.dnx[basis_pair(j, k)] = dv.dnx[basis_pair(j, k)] + e * d * dx / sig2;
            }
        }
    }
}

double model_without_tc(const FitState& s, int i) {
    const double x = s.data2bf.x[i - 1];
    const double d = s.deriv.d[i - 1];
    double gtsh = 0.0;
    for (int j = 1; j <= 2 * s.ipar; ++j) {
        gtsh = gtsh + std::exp(static_cast<double>(j - 1) * x) * s.par.tqp[j - 1] * d / std::sqrt(s.deriv.fn[j - 1]);
    }
    return gtsh;
}

void vdv(FitState& s, double* v, double* dvdr, double* dvdx) {
    const int ipp = s.ipar;
    const int namp = 2 * ipp;
    const Deriv& dv = s.deriv;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = s.data2bf.x[i - 1];
        const double d = dv.d[i - 1];
        const double gtsh = model_without_tc(s, i);
        v[i - 1] = (s.data2bf.y[i - 1] - gtsh - s.par.tc) / s.data2bf.sig[i - 1];
        for (int k = 1; k <= ipp; ++k) {
            double r = 0.0;
            double q = 0.0;
            const double drk = dv.dr[point_pair(i, k)];
            const double dxk = dv.dx[point_pair(i, k)];
            for (int j = 1; j <= namp; ++j) {
                const double fn = dv.fn[j - 1];
                const double e = std::exp(static_cast<double>(j - 1) * x) * s.par.tqp[j - 1] / std::sqrt(fn);
                r = r - e * (drk - d * dv.dnr[basis_pair(j, k)] / fn);
                q = q - e * (dxk - d * dv.dnx[basis_pair(j, k)] / fn);
            }
            dvdr[point_pair(i, k)] = r;
            dvdx[point_pair(i, k)] = q;
        }
    }
}

}  // namespace pf
