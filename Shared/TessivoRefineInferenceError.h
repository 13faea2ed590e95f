// TessivoRefineInferenceError: the inference engine's own failures, thrown as exceptions whose
// what() is the fixed English description that reaches the host. Equality and hashing go by case.
// Plain value type: any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

class TessivoRefineInferenceError final : public std::exception {
 public:
  enum Case { modelNotLoaded, emptyOutput };

  explicit TessivoRefineInferenceError(Case errorCase) : case_(errorCase) {}
  Case errorCase() const { return case_; }
  const char* what() const noexcept override;

  friend bool operator==(const TessivoRefineInferenceError& a, const TessivoRefineInferenceError& b) {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

template <>
struct std::hash<TessivoRefineInferenceError> {
  std::size_t operator()(const TessivoRefineInferenceError& error) const noexcept {
    return std::hash<int>()(error.errorCase());
  }
};
