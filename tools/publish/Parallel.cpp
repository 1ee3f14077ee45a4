/*
 * Threads take indexes from a shared atomic counter while the calling thread polls and reports
 * progress until all have joined.
 */
#include "tools/publish/Parallel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace wyn::publish {

void RunOnAllCores(size_t count, unsigned jobs, const std::atomic<bool>& stop, const std::function<void(size_t)>& work,
                   const std::function<void(size_t)>& progress) {
  std::atomic<size_t> next{0}, done{0};
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < std::max(1u, jobs); ++j) {
    workers.emplace_back([&] {
      // A thread checks stop before taking each index, and done counts a job only after its work
      // returns.
      for (size_t k; !stop && (k = next.fetch_add(1)) < count; ++done) work(k);
    });
  }
  while (done < count && !stop) {
    progress(done);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (std::thread& t : workers) t.join();
  // Called again after join, so the last call sees the final count.
  progress(done);
}

}  // namespace wyn::publish
