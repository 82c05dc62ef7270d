#include "platform/window/qt/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <QDir>
#include <QFile>

namespace {

constexpr char kVariable[] = "XDG_RUNTIME_DIR";

}  // namespace

RuntimeFolder::RuntimeFolder() {
  const char* pszSet = std::getenv(kVariable);
  if (pszSet && *pszSet) return;
  // Qt's own temporary folder: TMPDIR, or /tmp.
  const std::string strTemplate = QFile::encodeName(QDir::tempPath()).toStdString() + "/korvane-runtime-XXXXXX";
  std::vector<char> path(strTemplate.begin(), strTemplate.end());
  path.push_back('\0');
  // mkdtemp makes it 0700, as Qt wants a runtime folder; without one Qt's own way stays.
  if (!::mkdtemp(path.data())) return;
  m_strPath = path.data();
  if (::setenv(kVariable, m_strPath.c_str(), 1) != 0) {
    ::rmdir(m_strPath.c_str());
    m_strPath.clear();
  }
}

RuntimeFolder::~RuntimeFolder() {
  if (m_strPath.empty()) return;
  Vacate();
  ::unsetenv(kVariable);
}

// Only an empty folder that is still the program's own goes; a name another took meanwhile stays.
void RuntimeFolder::Vacate() const {
  if (m_strPath.empty()) return;
  struct stat status {};
  if (::lstat(m_strPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return;
  ::rmdir(m_strPath.c_str());
}
