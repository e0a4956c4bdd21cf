/*
 * Reads and writes a store as one JSON object per file. Both functions report failure through
 * their return value and an optional error text, and neither lets malformed JSON or invalid UTF-8
 * surface as an exception.
 */
#include "shell/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "os/UserPaths.h"

namespace VELMOR::SHELL {

std::optional<Json> readStoreFile(const std::string& path, std::string* error) {
  // Cleared first because a missing file also returns nothing: an empty text then means no store
  // yet, a filled one a failure.
  if (error) error->clear();
  QFile f(QString::fromStdString(path));
  if (!f.exists()) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = "failed to read store " + path + ": " + f.errorString().toStdString();
    return std::nullopt;
  }
  Json data = Json::parse(f.readAll().toStdString(), nullptr, false);
  // An empty file fails to parse and is reported here, as is valid JSON of another kind, such as
  // an array.
  if (data.is_discarded() || !data.is_object()) {
    if (error) *error = "store " + path + " is not a JSON object";
    return std::nullopt;
  }
  return data;
}

bool writeStoreFile(const std::string& path, const Json& data, std::string* error) {
  if (!OS::makeDirectories(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString())) {
    if (error) *error = "failed to create the folder of " + path;
    return false;
  }
  // The data goes to a temporary file that commit() puts in place, so a failed write leaves the
  // old store intact.
  QSaveFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = "failed to write store " + path + ": " + f.errorString().toStdString();
    return false;
  }
  std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace);
  // The result needs no check here: QSaveFile remembers a write error and commit() then fails.
  f.write(text.data(), static_cast<qint64>(text.size()));
  if (!f.commit()) {
    if (error) *error = "failed to write store " + path + ": " + f.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace VELMOR::SHELL
