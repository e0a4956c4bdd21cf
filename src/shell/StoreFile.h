#pragma once

#include <optional>
#include <string>

#include "shell/Invocation.h"

namespace VELMOR::SHELL {

// The settings store's files: one JSON object each. Nothing (with `error` empty)
// when the file does not exist; nothing with `error` set when it cannot be read or
// is not a JSON object (the file is then left as it is).
std::optional<Json> readStoreFile(const std::string& path, std::string* error);
// Writes the whole object atomically (temporary file, fsync, rename), creating the
// folders on the way.
bool writeStoreFile(const std::string& path, const Json& data, std::string* error);

}  // namespace VELMOR::SHELL
