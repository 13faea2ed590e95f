// Profile: where a forward pass spends its time, kernel by kernel, for the benchmarks. Off by
// default; when off a kernel pays one relaxed load. When on, every kernel call (a ProfileScope in
// the kernel's entry point) adds its wall time, excluding kernels it calls, to its kernel's entry,
// and every parallel section run inside it adds the time the threads spent waiting: from the
// section's start to its end less the time each thread ran chunks, averaged over the threads.
// Scopes and sections are recorded on the thread that calls the kernels (the default stream's);
// enable, reset and snapshot are called from any thread while no kernel runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Compute {

struct ProfileEntry {
  const char* kernel;  // a static name
  std::uint64_t calls = 0;
  std::uint64_t sections = 0;  // parallel sections run by the calls
  double seconds = 0;          // wall time of the calls, those of nested kernels excluded
  double waitSeconds = 0;      // of which the threads waited at the end of sections (average per thread)
  double bytesRead = 0;        // weight bytes the calls read, for projections
};

namespace Profile {

inline std::atomic<bool> active{false};
inline bool enabled() { return active.load(std::memory_order_relaxed); }
void enable(bool on);
void reset();
std::vector<ProfileEntry> snapshot();

// Called by the thread pool for one parallel section: its wall time and the threads' total busy time.
void addSection(double wallSeconds, double busySeconds, std::size_t threads);
// Called by projections: weight bytes read by the current kernel.
void addBytesRead(double bytes);

}  // namespace Profile

// Attributes the enclosed work to `kernel` (a string literal) while profiling is on.
class ProfileScope {
 public:
  explicit ProfileScope(const char* kernel) {
    if (Profile::enabled()) begin(kernel);
  }
  ~ProfileScope() {
    if (entry_) end();
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  void begin(const char* kernel);
  void end();

  ProfileEntry* entry_ = nullptr;
  ProfileScope* parent_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  double nestedSeconds_ = 0;
};

}  // namespace Compute
