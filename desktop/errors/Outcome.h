#pragma once

#include <utility>
#include <variant>

#include "errors/ErrorEnvelope.h"

namespace velmor {

// A value or the AppError that stood in its way.
template <class T>
class Outcome {
 public:
  Outcome(T value) : slot_(std::in_place_index<0>, std::move(value)) {}
  Outcome(AppError error) : slot_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return slot_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(slot_); }
  const T& value() const { return std::get<0>(slot_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const AppError& error() const { return std::get<1>(slot_); }

 private:
  std::variant<T, AppError> slot_;
};

}  // namespace velmor
