#include "biquad_svf.h"

#include <cmath>

namespace biquad_filter {
namespace dsp {

// With u = 1 + b1 + b2 and v = 1 - b1 + b2 (both positive inside the
// triangle), the bilinear transform gives
//   g^2 = tan^2(w/2) = u / v, q = g v / 2, r = u / 2, e = v / 2 - 2,
//   g k = (2 - 2 b2) / v,
// and the mix from the response at z = -1 (m0), at z = 1 (m0 + m2) and
// the odd part a0 - a2 (m1). Reciprocals and two independent square roots
// keep the chain of dependent divisions short.
SvfDesign SvfDesignOf(const DirectForm& f) {
    SvfDesign s{};
    if (!InsideTriangle(f.b1, f.b2)) {
        return s;
    }
    const double u = 1.0 + f.b1 + f.b2;
    const double v = 1.0 - f.b1 + f.b2;
    const double over_u = 1.0 / u, over_v = 1.0 / v;
    s.g = std::sqrt(u * over_v);
    const double over_g = std::sqrt(v * over_u);
    s.k = (2.0 - 2.0 * f.b2) * over_v * over_g;
    s.q = 0.5 * s.g * v;
    s.r = 0.5 * u;
    s.e = 0.5 * v - 2.0;
    s.m0 = (f.a0 - f.a1 + f.a2) * over_v;
    s.m2 = (f.a0 + f.a1 + f.a2) * over_u - s.m0;
    s.m1 = (f.a0 - f.a2 - s.m0 * (1.0 - f.b2)) * (2.0 * over_g * over_v);
    s.valid = std::isfinite(s.m0) && std::isfinite(s.m1) && std::isfinite(s.m2) && std::isfinite(s.k);
    return s;
}

namespace {

// How the two states show in the outputs: the first row is their share of
// the next output, C; the second C M + b1 C, with M the step's matrix.
// With b1 = 0 that is the observability matrix [C; C M]; with the design's
// b1, the map to the state of the transposed direct form.
struct Map {
    double t11, t12, t21, t22;
};

Map MapOf(const SvfDesign& s, double b1) {
    const double c1 = s.m1 * (1.0 + 0.5 * s.e) + s.m2 * 0.5 * s.q;
    const double c2 = -s.m1 * 0.5 * s.q + s.m2 * (1.0 - 0.5 * s.r);
    const double cm1 = c1 * (1.0 + s.e) + c2 * s.q;
    const double cm2 = -c1 * s.q + c2 * (1.0 - s.r);
    return {c1, c2, cm1 + b1 * c1, cm2 + b1 * c2};
}

// One step of the state-variable form without its output.
void Step(const SvfDesign& s, double x, double& ic1, double& ic2) {
    const double d = x - ic2;
    const double next1 = (ic1 + s.e * ic1) + s.q * d;
    ic2 = (ic2 + s.q * ic1) + s.r * d;
    ic1 = next1;
}

}  // namespace

SvfState SvfOfDirect(const DirectForm& f, const SvfDesign& s, double precision) {
    SvfState out{};
    out.x1 = f.x1, out.y1 = f.y1;
    // Settled on the last input: no band output, the low output the input.
    out.ic2 = out.v2 = f.x1;
    if (!s.valid) {
        return out;
    }
    out.e = s.e, out.q = s.q, out.r = s.r, out.m0 = s.m0, out.m1 = s.m1, out.m2 = s.m2, out.g = s.g, out.k = s.k;
    // The states before the last two inputs, from the last two outputs:
    // y2 - a0 x2 = C ic and y1 - a0 x1 - (a1 - b1 a0) x2 = C M ic.
    const Map t = MapOf(s, 0.0);
    const double det = t.t11 * t.t22 - t.t12 * t.t21;
    const double norm = std::fabs(t.t11) + std::fabs(t.t12) + std::fabs(t.t21) + std::fabs(t.t22);
    // The history's rounding, magnified by the inverse, must stay below a
    // thousandth of the signal; otherwise the settled guess serves better.
    if (!(std::fabs(det) * 1e-3 > norm * 8.0 * precision)) {
        return out;
    }
    const double r1 = f.y2 - f.a0 * f.x2;
    const double r2 = f.y1 - f.a0 * f.x1 - (f.a1 - f.b1 * f.a0) * f.x2;
    const double over_det = 1.0 / det;
    double ic1 = (t.t22 * r1 - t.t12 * r2) * over_det;
    double ic2 = (t.t11 * r2 - t.t21 * r1) * over_det;
    Step(s, f.x2, ic1, ic2);
    const double before1 = ic1, before2 = ic2;
    Step(s, f.x1, ic1, ic2);
    out.ic1 = ic1, out.ic2 = ic2;
    out.v1 = 0.5 * (before1 + ic1);
    out.v2 = 0.5 * (before2 + ic2);
    return out;
}

void HistoryOfSvf(DirectForm& f, const SvfDesign& s, const SvfState& from) {
    if (!s.valid) {
        return;
    }
    // Reciprocals first: they do not wait for the states.
    const double over_b2 = f.b2 != 0.0 ? 1.0 / f.b2 : 0.0, over_a2 = f.a2 != 0.0 ? 1.0 / f.a2 : 0.0;
    const SvfStates taken = Retargeted({from.ic1, from.ic2, from.v1, from.v2}, from.x1, from.g, from.k, s.g, s.k);
    // The transposed form's state: s1 = C ic, s2 = (C M + b1 C) ic, the
    // latter as C (M ic + b1 ic), which does not wait for C M.
    const double c1 = s.m1 * (1.0 + 0.5 * s.e) + s.m2 * 0.5 * s.q;
    const double c2 = -s.m1 * 0.5 * s.q + s.m2 * (1.0 - 0.5 * s.r);
    const double ic1 = taken.ic1, ic2 = taken.ic2;
    const double w1 = ((1.0 + s.e) + f.b1) * ic1 - s.q * ic2;
    const double w2 = s.q * ic1 + ((1.0 - s.r) + f.b1) * ic2;
    const double s1 = c1 * ic1 + c2 * ic2;
    const double s2 = c1 * w1 + c2 * w2;
    // s2 = a2 x1 - b2 y1 and s1 = a1 x1 + a2 x2 - b1 y1 - b2 y2: set the
    // outputs where b2 is the larger, else the inputs.
    if (std::fabs(f.b2) >= std::fabs(f.a2) && f.b2 != 0.0) {
        // y2 written out, so that it does not wait for y1.
        const double y1 = (f.a2 * f.x1 - s2) * over_b2;
        f.y2 = (f.a1 * f.x1 + f.a2 * f.x2 - s1) * over_b2 - f.b1 * (f.a2 * f.x1 - s2) * (over_b2 * over_b2);
        f.y1 = y1;
    } else if (f.a2 != 0.0) {
        f.x1 = (s2 + f.b2 * f.y1) * over_a2;
        f.x2 = (s1 - f.a1 * f.x1 + f.b1 * f.y1 + f.b2 * f.y2) * over_a2;
    }
}

}  // namespace dsp
}  // namespace biquad_filter
