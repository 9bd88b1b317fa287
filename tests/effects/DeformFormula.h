// The deformations of the DeformTarget effect worked out in double precision, for the
// tests to compare the effect's vertices and pixels with.
#pragma once

#include <algorithm>
#include <cmath>

// Where grid point (k, g) (fractions of the viewport) goes, as fractions of the viewport:
// `type` 0 wave, 1 ripple, 2 swirl (amplitude in degrees), 3 bulge, others none; b is
// 2 pi / wavelength, c the time phase, e the viewport's width / height.
inline void expectedDeformPoint(int type, double amplitude, double b, double c, double phaseX, double phaseY,
    double k, double g, double e, double& u, double& s)
{
    const double lx = k - 0.5, ly = (g - 0.5) / e, r = std::sqrt(lx * lx + ly * ly);
    u = k;
    s = g;
    switch (type) {
    case 0:
        u = k + amplitude * std::sin(k * b * e + phaseX + c);
        s = g + amplitude * std::sin(g * b + phaseY + c);
        break;
    case 1:
        if (r > 0) {
            const double m = 1 + amplitude * std::sin(r * b + c) / r;
            u = lx * m + 0.5;
            s = e * ly * m + 0.5;
        }
        break;
    case 2: {
        const double t = std::max(1 - 2 * r, 0.0) * amplitude * 3.14159265358979 / 180;
        u = lx * std::cos(t) - ly * std::sin(t) + 0.5;
        s = e * (lx * std::sin(t) + ly * std::cos(t)) + 0.5;
        break;
    }
    case 3:
        if (r > 0) {
            const double m = 1 + amplitude * std::sqrt(std::max(1 - 2 * r, 0.0)) / r;
            u = lx * m + 0.5;
            s = e * ly * m + 0.5;
        }
        break;
    }
}

// A deformed offset in pixels with the grid's border held on the viewport's edges and
// everything else clamped inside.
inline double expectedEdgeClamp(double offset, double extent, int index, int last)
{
    if (offset < 0 || index == 0)
        return 0;
    if (offset > extent || index == last)
        return extent;
    return offset;
}
