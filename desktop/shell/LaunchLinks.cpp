#include "shell/LaunchLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <sys/stat.h>

namespace VELMOR::SHELL {

namespace {
constexpr std::size_t kMaxUrl = 8192;

// The absolute path of the existing regular file an argument names, or empty.
QString scoreFileOf(const std::string& arg, const QString& cwd) {
  if (arg.empty() || arg.size() > kMaxUrl) return {};
  for (unsigned char c : arg)
    if (c < 0x20 || c == 0x7f) return {};
  QString path;
  const QString text = QString::fromStdString(arg);
  if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return {};
    path = url.toLocalFile();
  } else if (text.startsWith('/')) {
    path = text;
  } else if (!text.startsWith('-') && !text.contains(QLatin1String("://"))) {
    if (cwd.isEmpty() || !cwd.startsWith('/')) return {};
    path = QDir(cwd).filePath(text);
  } else {
    return {};
  }
  path = QDir::cleanPath(path);
  struct stat st {};
  if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}
}  // namespace

bool acceptableDeepLink(const std::string& text, const std::vector<std::string>& schemes) {
  if (text.empty() || text.size() > kMaxUrl) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const std::string scheme = url.scheme().toLower().toStdString();
  for (const auto& s : schemes)
    if (s == scheme) return true;
  return false;
}

std::vector<std::string> launchLinks(const std::vector<std::string>& argv, const std::string& cwd,
                                     const std::vector<std::string>& schemes) {
  if (argv.size() == 2 && acceptableDeepLink(argv[1], schemes)) return {argv[1]};
  std::vector<std::string> links;
  if (schemes.empty()) return links;
  const QString folder = QString::fromStdString(cwd);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const QString path = scoreFileOf(argv[i], folder);
    if (path.isEmpty()) continue;
    const std::string link = schemes.front() + "://open?path=" + QUrl::toPercentEncoding(path).toStdString();
    if (link.size() <= kMaxUrl) links.push_back(link);
  }
  return links;
}

const std::vector<ScoreFileType>& scoreFileTypes() {
  // Patterns other types share (*.gp, *.gpx, *.cap, *.xml) are told apart by content.
  static const std::vector<ScoreFileType> types = {
      {"application/x-guitar-pro",
       "Guitar Pro 3-5 score",
       {"*.gp3", "*.gp4", "*.gp5"},
       {},
       nullptr,
       {R"(<match type="string" value="FICHIER GUITAR PRO" offset="1"/>)",
        R"(<match type="string" value="FICHIER GUITAR PRO" offset="0"/>)"}},
      {"application/x-guitar-pro-gpx",
       "Guitar Pro 6 score",
       {"*.gpx"},
       {},
       nullptr,
       {R"(<match type="string" value="BCFZ" offset="0"/>)", R"(<match type="string" value="BCFS" offset="0"/>)"}},
      {"application/x-guitar-pro-7",
       "Guitar Pro 7 score",
       {"*.gp"},
       {},
       "application/zip",
       {R"(<match type="string" value="PK\003\004" offset="0"/>)"}},
      {"application/vnd.recordare.musicxml+xml",
       "MusicXML score",
       {"*.musicxml"},
       {"*.xml"},
       "application/xml",
       {R"(<match type="string" value="&lt;score-partwise" offset="0:4096"/>)",
        R"(<match type="string" value="&lt;score-timewise" offset="0:4096"/>)"}},
      {"application/vnd.recordare.musicxml", "Compressed MusicXML score", {"*.mxl"}, {}, "application/zip", {}},
      {"application/x-capella", "Capella score", {"*.cap", "*.capx"}, {}, nullptr, {}},
  };
  return types;
}

std::string scoreTypesMimePackage() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const ScoreFileType& t : scoreFileTypes()) {
    out += std::string("  <mime-type type=\"") + t.mimeType + "\">\n";
    out += std::string("    <comment>") + t.comment + "</comment>\n";
    if (t.subClassOf) out += std::string("    <sub-class-of type=\"") + t.subClassOf + "\"/>\n";
    for (const char* glob : t.globs) out += std::string("    <glob pattern=\"") + glob + "\"/>\n";
    for (const char* glob : t.weakGlobs) out += std::string("    <glob pattern=\"") + glob + "\" weight=\"40\"/>\n";
    if (!t.magic.empty()) {
      out += "    <magic priority=\"60\">\n";
      for (const char* match : t.magic) out += std::string("      ") + match + "\n";
      out += "    </magic>\n";
    }
    out += "  </mime-type>\n";
  }
  out += "</mime-info>\n";
  return out;
}

}  // namespace VELMOR::SHELL
