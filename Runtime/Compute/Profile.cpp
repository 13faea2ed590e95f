/*
 * Keeps one global table of per-kernel timings and, per thread, a chain of open scopes linked
 * through parent_. begin pushes a scope onto the chain. end pops it and adds its wall time to the
 * parent's nested total, so each kernel's seconds exclude the kernels it called.
 */
#include "Runtime/Compute/Profile.h"

#include <deque>
#include <mutex>

namespace Compute {
namespace {

std::mutex tableMutex;
// Entries are handed out as references that outlive the lock; the table is heap-allocated and
// never freed, so it still exists during static destruction.
std::deque<ProfileEntry>& table() {  // a deque: entries stay where they are as the table grows
  static auto* entries = new std::deque<ProfileEntry>();
  return *entries;
}

ProfileEntry& entryFor(const char* kernel) {
  std::lock_guard lock(tableMutex);
  // Entries match by pointer, not by text: equal strings at different addresses get separate
  // entries.
  for (ProfileEntry& entry : table())
    if (entry.kernel == kernel) return entry;
  return table().emplace_back(ProfileEntry{kernel});
}

thread_local ProfileScope* currentScope = nullptr;
thread_local ProfileEntry* currentEntry = nullptr;  // the innermost scope's entry

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ProfileScope::begin(const char* kernel) {
  entry_ = &entryFor(kernel);
  parent_ = currentScope;
  currentScope = this;
  currentEntry = entry_;
  start_ = std::chrono::steady_clock::now();
}

void ProfileScope::end() {
  const double seconds = secondsSince(start_);
  entry_->calls += 1;
  // For example, an outer scope of 10 ms with a 3 ms nested kernel records 7 ms for itself and 3
  // ms for the inner one.
  entry_->seconds += seconds - nestedSeconds_;
  if (parent_) parent_->nestedSeconds_ += seconds;
  currentScope = parent_;
  currentEntry = parent_ ? parent_->entry_ : nullptr;
}

namespace Profile {

void enable(bool on) { active.store(on, std::memory_order_relaxed); }

void reset() {
  std::lock_guard lock(tableMutex);
  for (ProfileEntry& entry : table()) entry = ProfileEntry{entry.kernel};
}

std::vector<ProfileEntry> snapshot() {
  std::lock_guard lock(tableMutex);
  std::vector<ProfileEntry> entries;
  for (const ProfileEntry& entry : table())
    if (entry.calls > 0 || entry.sections > 0) entries.push_back(entry);
  return entries;
}

void addSection(double wallSeconds, double busySeconds, std::size_t threads) {
  static const char* const outside = "outside kernels";
  // A section with no open scope on this thread goes to a shared "outside kernels" entry.
  ProfileEntry& entry = currentEntry ? *currentEntry : entryFor(outside);
  entry.sections += 1;
  // For example, a wall time of 4 ms with 12 ms busy over 4 threads gives 4 - 3 = 1 ms of waiting.
  entry.waitSeconds += wallSeconds - busySeconds / static_cast<double>(threads);
}

void addBytesRead(double bytes) {
  if (currentEntry) currentEntry->bytesRead += bytes;
}

}  // namespace Profile
}  // namespace Compute
