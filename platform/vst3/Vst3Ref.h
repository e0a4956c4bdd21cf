#pragma once

// An owned reference to a VST3 object: released exactly once, when the Ref
// lets go. Every pointer a plug-in or a host object hands out through
// queryInterface or createInstance carries one reference; `adopt` takes that
// reference over, `retain` adds one of its own.

#include <utility>

#include "Vst3Base.h"

namespace VELMOR::VST3 {

template <typename T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* object) { return Ref(object); }
  static Ref retain(T* object) {
    if (object != nullptr) object->addRef();
    return Ref(object);
  }

  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) object_->addRef();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->release();
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Asks `object` for interface I; empty when it is null or does not offer I.
template <typename I, typename From>
Ref<I> queryRef(From* object) {
  if (object == nullptr) return {};
  void* out = nullptr;
  if (object->queryInterface(I::iid.data(), &out) != kResultOk || out == nullptr) return {};
  return Ref<I>::adopt(static_cast<I*>(out));
}

}  // namespace VELMOR::VST3
