#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace hx {

// Turns for the part of page check runs that must go one at a time and in
// the order the pages were read: comparing with the snapshot and writing.
// Runs share their memory and may read and write the same page's files;
// what comes before (joining, hashing and normalising the body) needs
// neither and may run beside another run's comparison.
//
// A run takes its turn when it is handed to the pool (in the order the
// pages arrived) and waits only for earlier turns, which started before it,
// so no run waits for one that cannot go on.
class CheckTurns : public std::enable_shared_from_this<CheckTurns> {
  public:
    // One run's place in the order, passed when its last copy goes: when
    // the run is done, or dropped unstarted, so it holds nobody up. An empty
    // turn waits for nothing.
    class Turn {
      public:
        Turn() = default;
        // Blocks until every earlier turn has passed.
        void Wait() const;

      private:
        friend class CheckTurns;
        struct Place {
            std::shared_ptr<CheckTurns> owner;
            std::uint64_t number = 0;
            ~Place();
        };
        explicit Turn(std::shared_ptr<Place> place) : place_(std::move(place)) {}
        std::shared_ptr<Place> place_;
    };

    // The next turn. Held by a shared pointer: each turn keeps its owner.
    Turn Take();

  private:
    void WaitFor(std::uint64_t number);
    void Pass(std::uint64_t number);

    std::mutex mutex_;
    std::condition_variable passed_;
    std::uint64_t taken_ = 0;
    std::uint64_t first_ = 0;              // the first turn not passed yet
    std::set<std::uint64_t> passedEarly_;  // passed while an earlier one had not
};

}  // namespace hx
