#include "cli/RunChanges.h"

#include <functional>
#include <iostream>
#include <vector>

#include "cli/CJsonObject.h"
#include "cli/ExitStatus.h"
#include "cli/ManifestOptions.h"
#include "cli/ReportText.h"
#include "platform/files/CFileException.h"
#include "tree/CChangeModel.h"
#include "tree/CSetManifest.h"
#include "tree/CTreeLayout.h"

namespace {

struct Totals {
  ULONGLONG nAdded = 0, nDeleted = 0, nRenamed = 0, nModified = 0;
  ULONGLONG nAddedBytes = 0, nDeletedBytes = 0, nChangedBytes = 0;
};

}  // namespace

int RunChanges(const CCommandLine& line) {
  TreeSettings s;
  s.m_strRoot = line.m_strChanges;
  while (s.m_strRoot.size() > 1 && s.m_strRoot.back() == '/') s.m_strRoot.pop_back();
  CJsonObject json;
  json.Add("run", "changes").Add("tree", s.m_strRoot);
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) std::cout << json.Add("outcome", pszOutcome).Add("message", strMessage).Text() << '\n';
    return nStatus;
  };
  CString strError;
  try {
    const auto readOptions = [&line](const std::vector<CString>& options, TreeSettings& read) {
      return ReadManifestOptions(options, line.m_settings, read);
    };
    if (!CSetManifest::Read(s.m_strRoot + "/" + CSetManifest::kFileName, readOptions, s, strError)) {
      return fail("file error", strError, kFileError);
    }
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  // Which generations are compared is the command line's; how the set changes, its manifest's.
  s.m_nGeneration = std::max(line.m_nFrom, line.m_nGeneration);
  if (const CString strWrong = CTreeLayout::Check(s); !strWrong.empty()) return fail("refused", strWrong, kRefused);
  const CTreeLayout layout(s);
  const CChangeModel& model = layout.Changes();
  Totals t;
  std::vector<CJsonObject> entries;
  CString strText;
  // members: the entry's after its kind, for --json.
  const auto entry = [&](const char* pszKind, const std::vector<CString>& fields,
                         const std::function<void(CJsonObject&)>& members) {
    if (line.m_bJson) {
      CJsonObject object;
      object.Add("kind", pszKind);
      members(object);
      entries.push_back(object);
      return;
    }
    strText += pszKind;
    for (const CString& strField : fields) strText += "\t" + strField;
    strText += "\n";
    if (strText.size() > (1 << 16)) {
      std::cout << strText;
      strText.clear();
    }
  };
  for (ULONGLONG i = 0; i < model.FilesUpTo(s.m_nGeneration); ++i) {
    const FileState before = model.StateAt(i, line.m_nFrom);
    const FileState after = model.StateAt(i, line.m_nGeneration);
    if (!before.bPresent && !after.bPresent) continue;
    if (!before.bPresent) {
      ++t.nAdded;
      t.nAddedBytes += after.nSize;
      entry("added", {after.strPath}, [&](CJsonObject& o) { o.Add("path", after.strPath).Add("size", after.nSize); });
      continue;
    }
    if (!after.bPresent) {
      ++t.nDeleted;
      t.nDeletedBytes += before.nSize;
      entry("deleted", {before.strPath},
            [&](CJsonObject& o) { o.Add("path", before.strPath).Add("size", before.nSize); });
      continue;
    }
    if (before.strPath != after.strPath) {
      ++t.nRenamed;
      entry("renamed", {before.strPath, after.strPath},
            [&](CJsonObject& o) { o.Add("old", before.strPath).Add("new", after.strPath); });
    }
    const auto ranges = CChangeModel::Differing(before, after);
    if (ranges.empty() && before.nSize == after.nSize) continue;
    ++t.nModified;
    std::vector<CString> fields = {after.strPath, Decimal(before.nSize), Decimal(after.nSize)};
    std::vector<CJsonObject> rangeObjects;
    for (const auto& [nBegin, nEnd] : ranges) {
      t.nChangedBytes += nEnd - nBegin;
      fields.push_back(Decimal(nBegin) + "-" + Decimal(nEnd));
      rangeObjects.push_back(CJsonObject().Add("start", nBegin).Add("end", nEnd));
    }
    entry("modified", fields, [&](CJsonObject& o) {
      o.Add("path", after.strPath)
          .Add("size_before", before.nSize)
          .Add("size_after", after.nSize)
          .Add("ranges", rangeObjects);
    });
  }
  if (line.m_bJson) {
    const CJsonObject summary = CJsonObject()
                                    .Add("added", t.nAdded)
                                    .Add("deleted", t.nDeleted)
                                    .Add("renamed", t.nRenamed)
                                    .Add("modified", t.nModified)
                                    .Add("added_bytes", t.nAddedBytes)
                                    .Add("deleted_bytes", t.nDeletedBytes)
                                    .Add("changed_bytes", t.nChangedBytes);
    json.Add("from", line.m_nFrom)
        .Add("generation", line.m_nGeneration)
        .Add("changes", entries)
        .Add("summary", summary);
    std::cout << json.Add("outcome", "listed").Text() << '\n';
    return kCompleted;
  }
  std::cout << strText << "summary\tadded " << t.nAdded << "\tdeleted " << t.nDeleted << "\trenamed " << t.nRenamed
            << "\tmodified " << t.nModified << "\tadded bytes " << t.nAddedBytes << "\tdeleted bytes "
            << t.nDeletedBytes << "\tchanged bytes " << t.nChangedBytes << '\n';
  return kCompleted;
}
