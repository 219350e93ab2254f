#include "biquad_svf.h"

#include <cmath>

namespace biquad_filter {
namespace dsp {

namespace {

// The state-variable form of a direct form inside the stability triangle,
// in double precision. With u = 1 + b1 + b2 and v = 1 - b1 + b2 (both
// positive inside the triangle), the bilinear transform gives
//   tan^2(w/2) = u / v, q = t v / 2, r = u / 2, e = v / 2 - 2,
// and the mix from the response at z = -1 (m0), at z = 1 (m0 + m2) and
// the odd part a0 - a2 (m1).
struct Svf {
    double e, q, r, m0, m1, m2;
};

bool SvfOfDirect(const DirectForm& f, Svf& s) {
    if (!InsideTriangle(f.b1, f.b2)) {
        return false;
    }
    const double u = 1.0 + f.b1 + f.b2;
    const double v = 1.0 - f.b1 + f.b2;
    const double t = std::sqrt(u / v);
    s.q = 0.5 * t * v;
    s.r = 0.5 * u;
    s.e = 0.5 * v - 2.0;
    s.m0 = (f.a0 - f.a1 + f.a2) / v;
    s.m2 = (f.a0 + f.a1 + f.a2) / u - s.m0;
    s.m1 = (f.a0 - f.a2 - s.m0 * (1.0 - f.b2)) / s.q;
    return std::isfinite(s.m0) && std::isfinite(s.m1) && std::isfinite(s.m2);
}

// The map from the two states to the direct form's state of the
// transposed form (the parts of the next two outputs not due to the
// inputs still to come): its first row is the states' share of the
// output, C; its second C M + b1 C, with M the step's matrix.
struct Map {
    double t11, t12, t21, t22;
};

Map MapOf(const Svf& s, double b1) {
    const double c1 = s.m1 * (1.0 + 0.5 * s.e) + s.m2 * 0.5 * s.q;
    const double c2 = -s.m1 * 0.5 * s.q + s.m2 * (1.0 - 0.5 * s.r);
    const double cm1 = c1 * (1.0 + s.e) + c2 * s.q;
    const double cm2 = -c1 * s.q + c2 * (1.0 - s.r);
    return {c1, c2, cm1 + b1 * c1, cm2 + b1 * c2};
}

// The transposed form's state of a direct form's history.
void TransposedState(const DirectForm& f, double& s1, double& s2) {
    s1 = f.a1 * f.x1 + f.a2 * f.x2 - f.b1 * f.y1 - f.b2 * f.y2;
    s2 = f.a2 * f.x1 - f.b2 * f.y1;
}

}  // namespace

void StatesOfDirect(const DirectForm& f, double precision, double& ic1, double& ic2) {
    // Settled on the last input: no band output, the low output the input.
    ic1 = 0.0;
    ic2 = f.x1;
    Svf s;
    if (!SvfOfDirect(f, s)) {
        return;
    }
    const Map t = MapOf(s, f.b1);
    const double det = t.t11 * t.t22 - t.t12 * t.t21;
    const double norm = std::fabs(t.t11) + std::fabs(t.t12) + std::fabs(t.t21) + std::fabs(t.t22);
    // The history's rounding, magnified by the inverse, must stay below a
    // thousandth of the signal; otherwise the output hardly shows the
    // states and the settled guess serves better.
    if (!(std::fabs(det) * 1e-3 > norm * 8.0 * precision)) {
        return;
    }
    double s1, s2;
    TransposedState(f, s1, s2);
    ic1 = (t.t22 * s1 - t.t12 * s2) / det;
    ic2 = (t.t11 * s2 - t.t21 * s1) / det;
}

void HistoryOfStates(DirectForm& f, double ic1, double ic2) {
    Svf s;
    if (!SvfOfDirect(f, s)) {
        return;
    }
    const Map t = MapOf(s, f.b1);
    const double s1 = t.t11 * ic1 + t.t12 * ic2;
    const double s2 = t.t21 * ic1 + t.t22 * ic2;
    // s2 = a2 x1 - b2 y1 and s1 = a1 x1 + a2 x2 - b1 y1 - b2 y2: set the
    // outputs where b2 is the larger, else the inputs.
    if (std::fabs(f.b2) >= std::fabs(f.a2) && f.b2 != 0.0) {
        f.y1 = (f.a2 * f.x1 - s2) / f.b2;
        f.y2 = (f.a1 * f.x1 + f.a2 * f.x2 - f.b1 * f.y1 - s1) / f.b2;
    } else if (f.a2 != 0.0) {
        f.x1 = (s2 + f.b2 * f.y1) / f.a2;
        f.x2 = (s1 - f.a1 * f.x1 + f.b1 * f.y1 + f.b2 * f.y2) / f.a2;
    }
}

}  // namespace dsp
}  // namespace biquad_filter
