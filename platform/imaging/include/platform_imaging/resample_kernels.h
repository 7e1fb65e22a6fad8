#pragma once
// The kernels of the interpolation methods, as Resample2 and Rotate2 use
// them at scale 1 (a shrink stretches them by the shrink factor).

#include "platform_imaging/cx_image.h"

namespace imaging {

/// Half-width of the method's kernel in source pixels: the kernel is 0 at
/// and beyond it.
double KernelRadius(InterpolationMethod m);

/// The method's kernel at distance x (unnormalised).
double KernelValue(InterpolationMethod m, double x);

}  // namespace imaging
