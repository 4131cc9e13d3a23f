/*
 * Records named monotonic timestamps in a fixed table of 32 slots and prints them to standard
 * error. mark() claims a slot from one counter, fills it, and then advances a second counter in
 * slot order. report() reads only up to that second counter.
 */
#include "base/phase_marks.h"

#ifdef TOLLCALLER_PHASE_MARKS
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace tollcaller::base::phase {
namespace {

struct Mark {
  const char* name;
  timespec at;
};

constexpr int most = 32;
Mark marks[most];
std::atomic<int> taken{0};
std::atomic<int> published{0};

}  // namespace

void mark(const char* name) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int n = published.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    if (std::strcmp(marks[i].name, name) == 0) return;
  }
  const int slot = taken.fetch_add(1);
  // Once 32 marks are taken, later ones are dropped; taken keeps growing, but published stops at
  // 32.
  if (slot >= most) return;
  marks[slot] = Mark{name, now};
  // Published in slot order, so that report() sees only whole entries.
  int expected = slot;
  // This spins until the slot before this one is published, so each slot is published only after
  // every earlier one.
  while (!published.compare_exchange_weak(expected, slot + 1, std::memory_order_release)) {
    expected = slot;
  }
}

void report() noexcept {
  const int n = published.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    char line[128];
    const int len = std::snprintf(line, sizeof line, "phase %s %lld.%09ld\n", marks[i].name,
                                  static_cast<long long>(marks[i].at.tv_sec), marks[i].at.tv_nsec);
    if (len > 0) (void)!::write(2, line, static_cast<size_t>(len));
  }
}

}  // namespace tollcaller::base::phase
#endif
