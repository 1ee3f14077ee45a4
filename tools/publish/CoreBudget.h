#pragma once

#include <semaphore>

namespace wyn::publish {

// The cores a publish keeps busy at once, shared by everything it runs side by side: a patch
// and a small file's gzip hold one while they run, each block of a large file's gzip holds one
// while it is deflated. A large file's blocks then fill what the patches leave free, and take
// every core once they are done (a patch of a large archive runs on one thread: with the
// blocks on every core beside it, it got a share of a core and finished alone long after).
class CoreBudget {
 public:
  explicit CoreBudget(unsigned cores) : m_free(cores == 0 ? 1 : cores) {}
  CoreBudget(const CoreBudget&) = delete;
  CoreBudget& operator=(const CoreBudget&) = delete;

  // One core, held while it lives (waits for one to be free).
  class Held {
   public:
    explicit Held(CoreBudget* budget) : m_budget(budget) {
      if (m_budget != nullptr) m_budget->m_free.acquire();
    }
    ~Held() {
      if (m_budget != nullptr) m_budget->m_free.release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CoreBudget* m_budget;
  };

 private:
  std::counting_semaphore<> m_free;
};

}  // namespace wyn::publish
