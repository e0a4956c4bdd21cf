/*
 * Makes a uniquely named folder, deletes it with its owner, and reads whole files as bytes.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VELMOR::TEST {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X's in place, so this is the real name.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace VELMOR::TEST
