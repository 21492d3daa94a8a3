/*
 * Evaluates a sum of normalised basis functions over the fit window, in passes that fill tables
 * kept in the fit state. Control runs from the norms to their derivatives, and from these to the
 * residuals and their derivatives, which only read the state and write to the caller's arrays. A
 * change of TRHO or TXI makes the tables stale, so the norms must be computed again before
 * anything else is read. A change of TQP or TC alone leaves them valid.
 */
#include "funcnorm.h"

#include <cmath>

namespace pf {

namespace {

// sqrt(FN(j)) for j = 1..2*IPP into root[0..].
void root_norms(const FitState& s, double* root) {
    // model_at divides by these roots, so each FN(j) must already hold a positive sum.
    for (int j = 1; j <= 2 * s.ipar; ++j) root[j - 1] = std::sqrt(s.deriv.fn[j - 1]);
}

// The model without TC at point i, the norms' roots given.
double model_at(const FitState& s, int i, const double* root) {
    const double* e = model_powers(s, i);
    const double d = s.deriv.d[i - 1];
    double gtsh = 0.0;
    for (int j = 1; j <= 2 * s.ipar; ++j) gtsh = gtsh + e[j - 1] * s.par.tqp[j - 1] * d / root[j - 1];
    return gtsh;
}

}  // namespace

const double* model_powers(const FitState& s, int i) {
    // The highest index read is 2*(2*IPP)-2, in the norm sums: IPP = 2 needs m = 0..6, seven
    // powers. IPP = 0 would give -1, hence the clamp below.
    const int count = 4 * s.ipar - 1;
    return s.powers.row(i - 1, s.data2bf.x[i - 1], count > 0 ? count : 0);
}

void basis_norms(FitState& s) {
    const int ipp = s.ipar;
    const int namp = 2 * ipp;
    Deriv& dv = s.deriv;
    for (int j = 1; j <= namp; ++j) dv.fn[j - 1] = 0.0;

    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = s.data2bf.x[i - 1];
        const double sig = s.data2bf.sig[i - 1];
        const double sig2 = sig * sig;
        const double* e = model_powers(s, i);  // e[m] = exp(m*x)
        double den = 1.0;
        for (int k = 1; k <= ipp; ++k) {
            // Only the factor in parentheses depends on TRHO(k) and TXI(k); norm_derivatives
            // relies on this when it divides by that factor alone.
            den = (e[1] * den) * 2.0 * (std::cosh(x - s.par.trho[k - 1]) + s.par.txi[k - 1]);
        }
        const double d = 1.0 / den;
        dv.d[i - 1] = d;
        // phi_j squared has the power 2*(j-1), so j = 3 reads e[4]; the table of powers saves a
        // call of exp here.
        for (int j = 1; j <= namp; ++j) dv.fn[j - 1] = dv.fn[j - 1] + e[2 * j - 2] * d * d / sig2;
    }
}

void norm_derivatives(FitState& s) {
    const int ipp = s.ipar;
    const int namp = 2 * ipp;
    Deriv& dv = s.deriv;
    for (int k = 1; k <= ipp; ++k) {
        for (int j = 1; j <= namp; ++j) {
            dv.dnr[basis_pair(j, k)] = 0.0;
            dv.dnx[basis_pair(j, k)] = 0.0;
        }
    }

    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = s.data2bf.x[i - 1];
        const double sig = s.data2bf.sig[i - 1];
        const double sig2 = sig * sig;
        const double* e = model_powers(s, i);
        const double d = dv.d[i - 1];
        for (int k = 1; k <= ipp; ++k) {
            const double u = x - s.par.trho[k - 1];
            const double den2 = std::cosh(u) + s.par.txi[k - 1];
            // Derivative of D with respect to TRHO(k). Only factor k of the product varies, so
            // 2*exp(x) cancels, and the minus signs of 1/den and of cosh(x - TRHO) cancel too.
            const double dr = std::sinh(u) * d / den2;
            const double dx = -d / den2;
            dv.dr[point_pair(i, k)] = dr;
            dv.dx[point_pair(i, k)] = dx;
            for (int j = 1; j <= namp; ++j) {
                const double ed = e[2 * j - 2] * d;
                // This sum is half the derivative of FN(j), since the factor 2 from squaring phi_j
                // is left out. residual_derivatives counts on that: the derivative of 1/sqrt(FN)
                // brings a matching 1/2.
                dv.dnr[basis_pair(j, k)] = dv.dnr[basis_pair(j, k)] + ed * dr / sig2;
                dv.dnx[basis_pair(j, k)] = dv.dnx[basis_pair(j, k)] + ed * dx / sig2;
            }
        }
    }
}

void funcnorm(FitState& s) {
    basis_norms(s);
    norm_derivatives(s);
}

double model_without_tc(const FitState& s, int i) {
    // Holds kMaxAmplitudes roots, so 2*IPP must not exceed that. They are computed anew in each
    // call, whereas model_residuals computes them once for the whole window.
    double root[kMaxAmplitudes];
    root_norms(s, root);
    return model_at(s, i, root);
}

void model_residuals(const FitState& s, double* v) {
    double root[kMaxAmplitudes];
    root_norms(s, root);
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        // Entries of v outside the window keep their old values.
        v[i - 1] = (s.data2bf.y[i - 1] - model_at(s, i, root) - s.par.tc) / s.data2bf.sig[i - 1];
    }
}

void residual_derivatives(const FitState& s, double* dvdr, double* dvdx) {
    const int ipp = s.ipar;
    const int namp = 2 * ipp;
    const Deriv& dv = s.deriv;
    double root[kMaxAmplitudes];
    root_norms(s, root);
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double* pw = model_powers(s, i);
        const double d = dv.d[i - 1];
        double e[kMaxAmplitudes];  // exp((j-1)*x)*TQP(j)/sqrt(FN(j))
        for (int j = 1; j <= namp; ++j) e[j - 1] = pw[j - 1] * s.par.tqp[j - 1] / root[j - 1];
        for (int k = 1; k <= ipp; ++k) {
            double r = 0.0;
            double q = 0.0;
            const double drk = dv.dr[point_pair(i, k)];
            const double dxk = dv.dx[point_pair(i, k)];
            for (int j = 1; j <= namp; ++j) {
                const double fn = dv.fn[j - 1];
                // Product rule on D/sqrt(FN(j)): the first term varies D, the second varies the
                // norm. The sum is subtracted because the model enters the residual with a minus
                // sign.
                r = r - e[j - 1] * (drk - d * dv.dnr[basis_pair(j, k)] / fn);
                q = q - e[j - 1] * (dxk - d * dv.dnx[basis_pair(j, k)] / fn);
            }
            dvdr[point_pair(i, k)] = r;
            dvdx[point_pair(i, k)] = q;
        }
    }
}

void vdv(FitState& s, double* v, double* dvdr, double* dvdx) {
    model_residuals(s, v);
    residual_derivatives(s, dvdr, dvdx);
}

}  // namespace pf
