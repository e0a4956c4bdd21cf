#pragma once

#include <string>

namespace AUDIO_PROCESSING {

// Full path of the running executable; empty when it cannot be determined.
std::string executablePath();
// The executable's folder, weakly canonical; empty when the executable is unknown.
std::string executableDirectory();

// The instruments folder: `VELMOR_INSTRUMENTS_DIR` when set and not empty, else
// "instruments" in the executable's folder, else "instruments" in the current folder.
std::string instrumentsFolder();
std::string instrumentsFolderFrom(const std::string& environmentValue, const std::string& executableDir);

// The instrument file path of a spec ("/" or "\" separators), lexically normal and
// nothing looked up on disk. An absolute spec stands on its own.
std::string resolveInstrumentPath(const std::string& spec);
std::string resolveInstrumentPathIn(const std::string& folder, const std::string& spec);

// The file part of a spec: a SoundFont spec's "#selector" is not part of the file.
std::string instrumentFilePart(const std::string& spec, const std::string& resolvedPath);

// True when the file, with every link resolved, lies inside the folder (also resolved).
bool isInsideFolder(const std::string& file, const std::string& folder);

}  // namespace AUDIO_PROCESSING
