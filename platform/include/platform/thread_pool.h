#pragma once
// A small process-wide pool of worker threads for data-parallel loops (the
// picture resampler's row bands). Workers start on first use; a loop run
// from a worker, or in a child forked after the pool started, runs on the
// calling thread alone.

#include <cstddef>
#include <functional>

namespace platform {

/// Runs `body(begin, end)` over consecutive bands that cover [0, count),
/// each at least `minPerBand` long, on the pool's workers and the calling
/// thread; returns when every band is done. The first exception a band
/// throws is rethrown here after all bands have ended.
void ParallelBands(std::size_t count, std::size_t minPerBand,
                   const std::function<void(std::size_t begin, std::size_t end)>& body);

/// The most threads (the caller included) that `ParallelBands` uses: the
/// number of cores, at most 8, until set. 1 runs every band on the caller.
unsigned ParallelThreads();
void SetParallelThreads(unsigned threads);

}  // namespace platform
