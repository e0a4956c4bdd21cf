#include "Vst3Module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ModuleFileCheck.h"
#include "ModuleLimits.h"
#include "Vst3Text.h"

namespace VELMOR::VST3 {
namespace {

std::string baseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Releases an interface obtained from queryInterface when the scope ends.
template <typename I>
struct Queried {
  I* ptr = nullptr;
  ~Queried() {
    if (ptr != nullptr) ptr->release();
  }
};

template <typename I>
Queried<I> query(IPluginFactory* factory) {
  Queried<I> q;
  void* obj = nullptr;
  if (factory->queryInterface(I::iid.data(), &obj) == kResultOk && obj != nullptr) q.ptr = static_cast<I*>(obj);
  return q;
}

std::array<uint8, 16> idBytes(const TUID cid) {
  std::array<uint8, 16> id{};
  std::memcpy(id.data(), cid, id.size());
  return id;
}

template <typename Record>
void fillCommon(ClassInfo& info, const Record& record) {
  info.id = idBytes(record.cid);
  info.cardinality = record.cardinality;
  info.category = fixedText(record.category);
  info.name = fixedText(record.name);
}

template <typename Record>
void fillVersion2(ClassInfo& info, const Record& record) {
  fillCommon(info, record);
  info.classFlags = record.classFlags;
  info.subCategories = splitSubCategories(fixedText(record.subCategories));
  info.vendor = fixedText(record.vendor);
  info.version = fixedText(record.version);
  info.sdkVersion = fixedText(record.sdkVersion);
}

// A half-loaded module is unloaded again by its destructor.
bool fail(std::shared_ptr<Module>& holder) {
  holder.reset();
  return false;
}

}  // namespace

std::string bundleLibraryPath(const std::string& bundlePath) {
  std::string root = bundlePath;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/Contents/" + kBundleArchFolder + "/" + stemOf(baseName(root)) + ".so";
}

std::shared_ptr<Module> Module::create(const std::string& path, std::string& error) {
  std::shared_ptr<Module> module;
  if (!load(path, module, error)) return nullptr;
  return module;
}

bool Module::load(const std::string& path, std::shared_ptr<Module>& holder, std::string& error) {
  holder.reset();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read the module's status: " + std::string(std::strerror(errno));
    return false;
  }
  std::string library = path;
  if (S_ISDIR(st.st_mode)) {
    library = bundleLibraryPath(path);
    if (::stat(library.c_str(), &st) != 0) {
      error = "the bundle holds no module for this machine: " + library;
      return false;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file: " + library;
    return false;
  }

  if (std::string cut = checkModuleFile(library); !cut.empty()) {
    error = std::move(cut);
    return false;
  }

  holder.reset(new Module());
  Module* module = holder.get();
  module->path_ = path;
  module->libraryPath_ = library;
  // Every symbol is bound now, so a module missing one fails here rather than
  // ending the process at its first call.
  //
  // Once loaded, a module's code and the libraries it pulled in stay mapped
  // until the process ends; the last reference only calls ModuleExit. An
  // unmapped library cannot take back what it left in libraries that stay
  // (GLib never unloads: a toolkit loaded again registers its types a second
  // time, is refused, and its next type lookup waits forever), nor stop its
  // threads or thread-local destructors.
  module->handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module->handle_ == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load the module: " + std::string(why != nullptr ? why : "the loader gave no reason");
    return fail(holder);
  }
  auto entry = reinterpret_cast<ModuleEntryFunc>(::dlsym(module->handle_, kModuleEntryName));
  if (entry == nullptr) {
    error = "the module exports no ModuleEntry function";
    return fail(holder);
  }
  if (!entry(module->handle_)) {
    error = "ModuleEntry failed";
    return fail(holder);
  }
  module->entered_ = true;
  auto getFactory = reinterpret_cast<GetFactoryProc>(::dlsym(module->handle_, kGetFactoryName));
  if (getFactory == nullptr) {
    error = "the module exports no GetPluginFactory function";
    return fail(holder);
  }
  module->factory_ = getFactory();
  if (module->factory_ == nullptr) {
    error = "GetPluginFactory returned no factory";
    return fail(holder);
  }
  return true;
}

Module::~Module() {
  // The module's own code may throw here too; a destructor must not pass that on.
  try {
    if (factory_ != nullptr) factory_->release();
    if (entered_ && handle_ != nullptr) {
      if (auto exitFn = reinterpret_cast<ModuleExitFunc>(::dlsym(handle_, kModuleExitName))) exitFn();
    }
  } catch (...) {}
  if (handle_ != nullptr) ::dlclose(handle_);
}

FactoryInfo Module::factoryInfo() const {
  FactoryInfo out;
  PFactoryInfo info{};
  if (factory_->getFactoryInfo(&info) != kResultOk) return out;
  out.vendor = fixedText(info.vendor);
  out.url = fixedText(info.url);
  out.email = fixedText(info.email);
  out.flags = info.flags;
  return out;
}

std::vector<ClassInfo> Module::classInfos() const {
  std::vector<ClassInfo> out;
  const int32 count = std::clamp(factory_->countClasses(), int32{0}, kMaxClassesPerFactory);
  auto factory3 = query<IPluginFactory3>(factory_);
  auto factory2 = factory3.ptr != nullptr ? Queried<IPluginFactory2>{} : query<IPluginFactory2>(factory_);
  for (int32 i = 0; i < count; ++i) {
    ClassInfo info;
    if (factory3.ptr != nullptr) {
      PClassInfoW record{};
      if (factory3.ptr->getClassInfoUnicode(i, &record) != kResultOk) continue;
      fillVersion2(info, record);
    } else if (factory2.ptr != nullptr) {
      PClassInfo2 record{};
      if (factory2.ptr->getClassInfo2(i, &record) != kResultOk) continue;
      fillVersion2(info, record);
    } else {
      PClassInfo record{};
      if (factory_->getClassInfo(i, &record) != kResultOk) continue;
      fillCommon(info, record);
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace VELMOR::VST3
