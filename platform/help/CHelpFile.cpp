#include "platform/help/CHelpFile.h"
#include "lang/Translate.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// Set by the build: the installed data folder as seen from the installed program's folder.
#ifndef KORVANE_DATA_DIR_FROM_BIN
#define KORVANE_DATA_DIR_FROM_BIN "../share/korvane"
#endif

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

CString LineError(const CString& strFileName, int nLine, const CString& strReason) {
  return Substituted(Tr("ﾍﾙﾌﾟﾌｧｲﾙ %s の %s 行目に誤りがあります。\n(%s)"),
                     {strFileName, std::to_string(nLine), strReason});
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// "[104] title": the number and the title, or FALSE for a line that only looks like a heading.
BOOL ParseHeading(std::string_view line, UINT& nContext, CString& strTitle) {
  const std::size_t nClose = line.find(']');
  if (nClose == std::string_view::npos) return FALSE;
  const char* pFirst = line.data() + 1;
  const char* pLast = line.data() + nClose;
  const auto [pEnd, error] = std::from_chars(pFirst, pLast, nContext);
  if (error != std::errc() || pEnd != pLast || nContext == 0) return FALSE;
  std::string_view title = line.substr(nClose + 1);
  if (title.empty() || title.front() != ' ') return FALSE;
  title.remove_prefix(1);
  const std::size_t nTitleEnd = title.find_last_not_of(" \t");
  if (nTitleEnd == std::string_view::npos) return FALSE;
  strTitle = CString(title.substr(0, nTitleEnd + 1));
  return TRUE;
}

void DropBlankEnds(std::vector<CString>& lines) {
  while (!lines.empty() && IsBlankLine(lines.back())) lines.pop_back();
  std::size_t nFirst = 0;
  while (nFirst < lines.size() && IsBlankLine(lines[nFirst])) ++nFirst;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(nFirst));
}

CString JoinLines(const std::vector<CString>& lines) {
  CString strText;
  for (const CString& line : lines) {
    if (&line != &lines.front()) strText += '\n';
    strText += line;
  }
  return strText;
}

}  // namespace

std::vector<CString> CHelpFile::SearchPaths(const CString& strHelpPath) {
  const std::filesystem::path helpPath(strHelpPath);
  const std::filesystem::path installed = helpPath.parent_path() / KORVANE_DATA_DIR_FROM_BIN / helpPath.filename();
  return {strHelpPath, installed.lexically_normal().string()};
}

BOOL CHelpFile::Load(const CString& strHelpPath) {
  m_topics.clear();
  for (const CString& strPath : SearchPaths(strHelpPath)) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(strPath, ignored)) continue;
    std::ifstream file(strPath, std::ios::binary);
    const CString strContents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.is_open() || file.bad()) {
      m_strError = Substituted(Tr("ﾍﾙﾌﾟﾌｧｲﾙ %s を読み込めません。"), {strPath});
      return FALSE;
    }
    return Parse(strContents, strPath);
  }
  m_strError = Substituted(Tr("ﾍﾙﾌﾟﾌｧｲﾙ %s が見つかりません。"), {strHelpPath});
  return FALSE;
}

BOOL CHelpFile::Parse(const CString& strContents, const CString& strFileName) {
  m_topics.clear();
  m_strError.clear();
  std::string_view rest(strContents);
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());

  std::vector<CString> body;
  auto finishTopic = [&] {
    if (m_topics.empty()) return;
    DropBlankEnds(body);
    m_topics.back().strText = JoinLines(body);
    body.clear();
  };

  for (int nLine = 1; !rest.empty(); ++nLine) {
    const std::size_t nEnd = rest.find('\n');
    std::string_view line = rest.substr(0, nEnd);
    rest.remove_prefix(nEnd == std::string_view::npos ? rest.size() : nEnd + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with('#')) continue;
    if (line.size() > 1 && line[0] == '[' && IsDigit(line[1])) {
      Topic topic;
      if (!ParseHeading(line, topic.nContext, topic.strTitle)) {
        m_strError = LineError(strFileName, nLine, Tr("見出しは [番号] 題名 の形で書いてください"));
        m_topics.clear();
        return FALSE;
      }
      if (FindTopic(topic.nContext)) {
        m_strError =
            LineError(strFileName, nLine, Substituted(Tr("ﾄﾋﾟｯｸ %s が二度あります"), {std::to_string(topic.nContext)}));
        m_topics.clear();
        return FALSE;
      }
      finishTopic();
      m_topics.push_back(std::move(topic));
      continue;
    }
    if (m_topics.empty()) {
      if (IsBlankLine(line)) continue;
      m_strError = LineError(strFileName, nLine, Tr("最初の見出しより前に本文があります"));
      return FALSE;
    }
    body.emplace_back(line);
  }
  finishTopic();
  return TRUE;
}

const CHelpFile::Topic* CHelpFile::FindTopic(UINT nContext) const {
  for (const Topic& topic : m_topics) {
    if (topic.nContext == nContext) return &topic;
  }
  return nullptr;
}

UINT CHelpFile::ContextOfControl(const UINT* pIdPairs, UINT nIDControl) {
  for (const UINT* pPair = pIdPairs; pPair[0] != 0 || pPair[1] != 0; pPair += 2) {
    if (pPair[0] == nIDControl) return pPair[1];
  }
  return 0;
}

CString CHelpFile::MissingTopicMessage(const CString& strFileName, UINT nContext) {
  return Substituted(Tr("ﾍﾙﾌﾟﾌｧｲﾙ %s に、この項目のﾄﾋﾟｯｸ (番号 %s) がありません。"),
                     {strFileName, std::to_string(nContext)});
}
