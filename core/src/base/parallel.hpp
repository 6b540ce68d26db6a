// Work split over the machine's cores. The callers cut their work into pieces whose size depends
// only on the data, never on the number of cores, so a result never depends on the machine.
#pragma once

#include <cstddef>
#include <functional>

namespace ondarine {

// The number of worker threads parallel_for uses at most (the machine's cores, at least 1).
std::size_t worker_count();

// Runs piece(i) once for every i in [0, count): on the calling thread alone when count is 1,
// else on up to worker_count() threads that take the pieces in order. Returns when every piece
// has finished. Pieces must not throw, so they take no memory: an exception there ends the
// program. A thread the system cannot start leaves its pieces to the others.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& piece);

// The same over rows: row_piece(first, end) for consecutive ranges of at most rows_per_piece rows.
void parallel_rows(std::size_t rows, std::size_t rows_per_piece,
                   const std::function<void(std::size_t, std::size_t)>& row_piece);

}  // namespace ondarine
