/*
 * Builds the folder trees the scanner tests walk, placing bundles, files, links and pipes at paths
 * relative to the tree's root and creating missing parent folders first.
 */
#include "PluginTree.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ScannerProcess.h"

namespace fs = std::filesystem;

namespace VELMOR::TEST {
namespace {

void parentOf(const std::string& path) { fs::create_directories(fs::path(path).parent_path()); }

}  // namespace

void PluginTree::bundle(const std::string& name, const std::string& relative) const {
  parentOf(at(relative));
  // Without the recursive option the bundle's nested folders, and the library in them, would be
  // left out.
  fs::copy(testBundle(name), at(relative), fs::copy_options::recursive);
}

void PluginTree::folder(const std::string& relative) const { fs::create_directories(at(relative)); }

void PluginTree::file(const std::string& relative, const std::string& text) const {
  parentOf(at(relative));
  std::ofstream(at(relative)) << text;
}

void PluginTree::link(const std::string& relative, const std::string& target) const {
  parentOf(at(relative));
  // The target is stored as given, so a relative one is resolved from the link's own folder.
  fs::create_symlink(target, at(relative));
}

void PluginTree::fifo(const std::string& relative) const {
  parentOf(at(relative));
  if (::mkfifo(at(relative).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

}  // namespace VELMOR::TEST
