#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace wyn::publish {

// Runs work(k) for k = 0..count-1 on jobs threads, reporting progress (the number done) from
// the caller's thread now and then; stops handing out work once stop is set.
void RunOnAllCores(size_t count, unsigned jobs, const std::atomic<bool>& stop, const std::function<void(size_t)>& work,
                   const std::function<void(size_t)>& progress);

}  // namespace wyn::publish
