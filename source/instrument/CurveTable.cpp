#include "instrument/CurveTable.h"

#include <cmath>

CurveTable::CurveTable (float baseToUse, Kind kindToUse)
    : base (baseToUse)
    , kind (kindToUse)
{
    // Precision is fixed per step (float pow, double reciprocal) so every preset's envelope keeps its exact shape.
    const double reciprocal = 1.0 / (double) base;
    const auto normaliser = (float) (reciprocal * 9.0 + (double) std::pow (base, 9.0f));

    for (int i = 0; i < numPoints; ++i)
    {
        const float e = (float) i * range / 100.0f - 1.0f;
        const auto v = (float) ((reciprocal * (double) e + (double) std::pow (base, e)) / (double) normaliser);
        if (kind == Kind::direct)
            points[(size_t) i] = v;
        else
            points[(size_t) (numPoints - 1 - i)] = 1.0f - v;
    }

    // Rounding leaves the ends a few ulps off; segments must start and land exactly.
    points.front() = 0.0f;
    points.back() = 1.0f;
}
