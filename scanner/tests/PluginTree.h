#pragma once

#include <string>

#include "TempDir.h"

namespace VELMOR::TEST {

// A folder tree for a scan, built from the real test bundles.
class PluginTree {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string at(const std::string& relative) const { return dir_.path() + "/" + relative; }

  // Copies the test bundle `name` to `relative` (its folder is created).
  void bundle(const std::string& name, const std::string& relative) const;
  void folder(const std::string& relative) const;
  void file(const std::string& relative, const std::string& text = "not a module\n") const;
  void link(const std::string& relative, const std::string& target) const;
  void fifo(const std::string& relative) const;

 private:
  TempDir dir_;
};

}  // namespace VELMOR::TEST
