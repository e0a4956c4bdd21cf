#pragma once

// The factory of Velmor's test plug-ins, built on our own ABI declarations.
// Each test plug-in is one module with a table of classes, a factory of a
// chosen interface level and, for the misbehaving ones, a hook that misbehaves.

#include <cstring>
#include <string_view>

#include "vst3/Vst3PluginFactory.h"

#define VELMOR_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace VELMOR::VST3::TEST {

struct TestClass {
  InterfaceId id;
  const char* category;
  const char* name;  // UTF-8
  const char* subCategories;
  const char* vendor;  // UTF-8; empty: the factory's vendor stands
};

inline void copyText(char8* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// UTF-8 to UTF-16 for the test tables (the Basic Multilingual Plane is enough).
inline void copyText(char16* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size * sizeof(char16));
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size() && out + 1 < size;) {
    const auto c = static_cast<unsigned char>(text[i]);
    char16 unit = c;
    if (c >= 0xE0 && i + 2 < text.size()) {
      unit = static_cast<char16>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      unit = static_cast<char16>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else {
      ++i;
    }
    field[out++] = unit;
  }
}

template <std::size_t N, typename C>
void copyField(C (&field)[N], std::string_view text) {
  copyText(field, N, text);
}

// Called before a class record is filled in; the misbehaving plug-ins override it.
using ClassHook = void (*)(int32 index);
// Makes an object of a class (the hosted plug-ins); without one the factory makes nothing.
using CreateHook = tresult (*)(FIDString cid, FIDString iid, void** obj);
// Sees the context the host hands to the factory.
using HostContextHook = tresult (*)(FUnknown* context);

class TestFactory final : public IPluginFactory3 {
 public:
  TestFactory(int level, const char* vendor, const TestClass* classes, int32 count, ClassHook hook = nullptr,
              CreateHook create = nullptr, HostContextHook hostContext = nullptr)
      : level_(level),
        vendor_(vendor),
        classes_(classes),
        count_(count),
        hook_(hook),
        create_(create),
        hostContext_(hostContext) {}

  tresult queryInterface(const TUID iid, void** obj) override {
    if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) ||
        (level_ >= 2 && IPluginFactory2::iid.matches(iid)) || (level_ >= 3 && IPluginFactory3::iid.matches(iid))) {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // The factory is a static object of the module: counting is kept for the
  // host's sake, the object itself lives as long as the module.
  uint32 addRef() override { return ++refs_; }
  uint32 release() override { return --refs_; }

  tresult getFactoryInfo(PFactoryInfo* info) override {
    std::memset(info, 0, sizeof *info);
    copyField(info->vendor, vendor_);
    copyField(info->url, "https://velmor.invalid/test-plugins");
    copyField(info->email, "test@velmor.invalid");
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }
  int32 countClasses() override { return count_; }

  tresult getClassInfo(int32 index, PClassInfo* info) override {
    const TestClass* c = classAt(index);
    if (c == nullptr) return kInvalidArgument;
    std::memcpy(info->cid, c->id.data(), 16);
    info->cardinality = PClassInfo::kManyInstances;
    copyField(info->category, c->category);
    copyField(info->name, c->name);
    return kResultOk;
  }
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (create_ != nullptr) return create_(cid, iid, obj);
    *obj = nullptr;
    return kNotImplemented;
  }
  tresult getClassInfo2(int32 index, PClassInfo2* info) override {
    const TestClass* c = classAt(index);
    if (c == nullptr) return kInvalidArgument;
    std::memcpy(info->cid, c->id.data(), 16);
    info->cardinality = PClassInfo::kManyInstances;
    copyField(info->category, c->category);
    copyField(info->name, c->name);
    info->classFlags = 0;
    copyField(info->subCategories, c->subCategories);
    copyField(info->vendor, c->vendor);
    copyField(info->version, "1.0.0");
    copyField(info->sdkVersion, "VST 3.7.0");
    return kResultOk;
  }
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    const TestClass* c = classAt(index);
    if (c == nullptr) return kInvalidArgument;
    std::memcpy(info->cid, c->id.data(), 16);
    info->cardinality = PClassInfo::kManyInstances;
    copyField(info->category, c->category);
    copyField(info->name, c->name);
    info->classFlags = 0;
    copyField(info->subCategories, c->subCategories);
    copyField(info->vendor, c->vendor);
    copyField(info->version, "1.0.0");
    copyField(info->sdkVersion, "VST 3.7.0");
    return kResultOk;
  }
  tresult setHostContext(FUnknown* context) override {
    return hostContext_ != nullptr ? hostContext_(context) : kResultOk;
  }

 private:
  const TestClass* classAt(int32 index) {
    if (hook_ != nullptr) hook_(index);
    return index >= 0 && index < count_ ? &classes_[index] : nullptr;
  }

  int level_;
  const char* vendor_;
  const TestClass* classes_;
  int32 count_;
  ClassHook hook_;
  CreateHook create_;
  HostContextHook hostContext_;
  uint32 refs_ = 0;
};

}  // namespace VELMOR::VST3::TEST

// The usual exports of a well-behaved test module around one static factory.
#define VELMOR_TEST_MODULE_EXPORTS(factoryObject)                       \
  VELMOR_TEST_EXPORT bool ModuleEntry(void*) { return true; }           \
  VELMOR_TEST_EXPORT bool ModuleExit() { return true; }                 \
  VELMOR_TEST_EXPORT VELMOR::VST3::IPluginFactory* GetPluginFactory() { \
    (factoryObject).addRef();                                           \
    return &(factoryObject);                                            \
  }
