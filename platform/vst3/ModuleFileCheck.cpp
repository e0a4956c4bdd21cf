#include "ModuleFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace VELMOR::VST3 {
namespace {

// Closes the descriptor when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool readAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string cutShort(std::uint64_t needed, std::uint64_t size, const std::string& what) {
  return "the module file is cut short (" + what + " needs " + std::to_string(needed) + " bytes, the file has " +
         std::to_string(size) + "); it may still be being copied";
}

// The program headers of one ELF class, checked against the file size.
template <typename Ehdr, typename Phdr>
std::string checkSegments(int fd, std::uint64_t fileSize) {
  Ehdr header{};
  if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
    return cutShort(sizeof header, fileSize, "its ELF header");
  }
  if (header.e_phnum == 0) return {};
  if (header.e_phentsize != sizeof(Phdr)) return "the module file has program headers of an unknown size";
  const std::uint64_t tableEnd = static_cast<std::uint64_t>(header.e_phoff) +
                                 static_cast<std::uint64_t>(header.e_phnum) * sizeof(Phdr);
  if (tableEnd > fileSize) return cutShort(tableEnd, fileSize, "its program header table");
  std::vector<Phdr> table(header.e_phnum);
  if (!readAt(fd, table.data(), table.size() * sizeof(Phdr), header.e_phoff)) {
    return "cannot read the module file's program headers: " + std::string(std::strerror(errno));
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Phdr& segment = table[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uint64_t end = static_cast<std::uint64_t>(segment.p_offset) + segment.p_filesz;
    if (end < segment.p_offset || end > fileSize) {
      return cutShort(end, fileSize, "load segment " + std::to_string(i));
    }
  }
  return {};
}

}  // namespace

std::string checkModuleFile(const std::string& libraryPath) {
  Fd file;
  file.fd = ::open(libraryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return "cannot open the module file: " + std::string(std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return "cannot read the module file's status: " + std::string(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return "not a regular file: " + libraryPath;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  unsigned char ident[EI_NIDENT] = {};
  if (fileSize < EI_NIDENT || !readAt(file.fd, ident, sizeof ident, 0)) return {};
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
  // Only objects in this machine's byte order can be loaded at all; the loader
  // refuses the others in its own words without mapping them.
  const bool ownOrder = (ident[EI_DATA] == ELFDATA2LSB) == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  if (!ownOrder) return {};
  if (ident[EI_CLASS] == ELFCLASS64) return checkSegments<Elf64_Ehdr, Elf64_Phdr>(file.fd, fileSize);
  if (ident[EI_CLASS] == ELFCLASS32) return checkSegments<Elf32_Ehdr, Elf32_Phdr>(file.fd, fileSize);
  return {};
}

}  // namespace VELMOR::VST3
