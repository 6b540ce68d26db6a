/*
 * Shares indexed work among threads through one atomic counter, with the calling thread working
 * beside its helpers. parallel_rows turns rows into numbered ranges and hands them to
 * parallel_for.
 */
#include "base/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ondarine {

std::size_t worker_count() {
  // hardware_concurrency may return 0 when the count is unknown.
  static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count == 0) return;
  const std::size_t threads = std::min(count, worker_count());
  if (threads == 1) {
    for (std::size_t i = 0; i < count; ++i) piece(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to one thread only; a thread stops at its first index past the
    // end.
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) piece(i);
  };
  {
    // The jthreads join when this scope closes, before next and work are destroyed.
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    // A thread the system refuses (no memory left for its stack) leaves its share to the others.
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
  }
}

void parallel_rows(std::size_t rows, std::size_t rows_per_piece,
                   const std::function<void(std::size_t, std::size_t)>& row_piece) {
  rows_per_piece = std::max<std::size_t>(rows_per_piece, 1);
  // Rounded up: 10 rows by 4 make 3 pieces, the last holding rows 8 and 9.
  const std::size_t pieces = (rows + rows_per_piece - 1) / rows_per_piece;
  parallel_for(pieces, [&](std::size_t i) {
    const std::size_t first = i * rows_per_piece;
    row_piece(first, std::min(rows, first + rows_per_piece));
  });
}

}  // namespace ondarine
