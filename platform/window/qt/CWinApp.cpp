#include "platform/window/CWinApp.h"

#include <unistd.h>

#include <cassert>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCursor>
#include <QLibraryInfo>
#include <QTranslator>

#include "lang/Translate.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/StringResource.h"
#include "platform/window/CWnd.h"
#include "platform/window/WinHelp.h"
#include "platform/window/qt/EndingSignals.h"
#include "platform/window/qt/QtMessageSink.h"
#include "platform/window/qt/RuntimeFolder.h"

namespace {

CWinApp* g_pApp = nullptr;

const MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr}};

// The program's own file, or an empty text when it cannot be told.
CString ProgramPath() {
  char szPath[PATH_MAX];
  const ssize_t nLength = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
  return nLength > 0 ? CString(szPath, static_cast<size_t>(nLength)) : CString();
}

// The program's own file, with its extension (if any) replaced by the help file's: ".hlp", or
// ".en.hlp" for the English one, in the same format.
CString HelpFilePath() {
  const char* const pszHelpExtension = ProgramLanguage() == Language::English ? ".en.hlp" : ".hlp";
  CString strPath = ProgramPath();
  if (strPath.empty()) return pszHelpExtension;
  const size_t nSlash = strPath.rfind('/');
  const size_t nDot = strPath.rfind('.');
  if (nDot != CString::npos && (nSlash == CString::npos || nDot > nSlash + 1)) strPath.erase(nDot);
  return strPath + pszHelpExtension;
}

// Qt would abort without a display; the command-line program needs none.
bool HasDisplay() {
  const char* pszPlatform = std::getenv("QT_QPA_PLATFORM");
  if (pszPlatform && *pszPlatform && std::strncmp(pszPlatform, "xcb", 3) != 0 &&
      std::strncmp(pszPlatform, "wayland", 7) != 0) {
    return true;
  }
  const char* pszDisplay = std::getenv("DISPLAY");
  const char* pszWayland = std::getenv("WAYLAND_DISPLAY");
  return (pszDisplay && *pszDisplay) || (pszWayland && *pszWayland);
}

constexpr const char* kUseTheCommandLine = N_("画面なしでは korvane-cli を使ってください。");

QtMessageHandler g_previousQtHandler = nullptr;
const RuntimeFolder* g_pRuntimeFolder = nullptr;

// A display that is named but cannot be reached makes Qt abort while the application is made:
// said plainly and ended like a missing display, not with a core dump. Qt's own lines still come
// first, since they tell which display failed.
void OnQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& strText) {
  if (type != QtFatalMsg) {
    if (g_previousQtHandler) {
      g_previousQtHandler(type, context, strText);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(strText));
    }
    return;
  }
  std::fprintf(stderr, Tr("korvane: 画面に接続できません。%s\n"), Tr(kUseTheCommandLine));
  if (g_pRuntimeFolder) g_pRuntimeFolder->Vacate();
  std::_Exit(1);
}

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_strAppName(lpszAppName ? lpszAppName : ""), m_strHelpFilePath(HelpFilePath()) {
  assert(!g_pApp && "one application object");
  g_pApp = this;
  m_pszAppName = m_strAppName.c_str();
  m_pszHelpFilePath = m_strHelpFilePath.c_str();
}

CWinApp::~CWinApp() { g_pApp = nullptr; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  QApplication::exec();
  return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIcon(nIDResource); }

void CWinApp::BeginWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void CWinApp::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

BOOL CWinApp::OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return AfxCallMessageMap(GetMessageMap(), this, message, wParam, lParam, pResult);
}

const MessageMap* CWinApp::GetThisMessageMap() {
  static const MessageMap map = {nullptr, kNoEntries};
  return &map;
}

const MessageMap* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

CWinApp* AfxGetApp() { return g_pApp; }

int AfxWinMain() {
  if (!HasDisplay()) {
    std::fprintf(stderr, Tr("korvane: 画面がありません (DISPLAY が設定されていません)。%s\n"), Tr(kUseTheCommandLine));
    return 1;
  }
  // A size beyond the process's file size limit is then reported as too large, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // Qt is given the program's name alone: its own options (-style, -platform, -reverse, ...)
  // are not the program's, which reads no command line. Its environment variables still count.
  const CString strProgramPath = ProgramPath();
  CString strName = strProgramPath.substr(strProgramPath.rfind('/') + 1);
  if (strName.empty()) strName = "korvane";
  int nQtArgc = 1;
  char* qtArgv[] = {strName.data(), nullptr};
  const RuntimeFolder runtimeFolder;
  g_pRuntimeFolder = &runtimeFolder;
  g_previousQtHandler = qInstallMessageHandler(OnQtStartMessage);
  QApplication app(nQtArgc, qtArgv);
  qInstallMessageHandler(g_previousQtHandler);
  g_pRuntimeFolder = nullptr;
  runtimeFolder.Vacate();
  QApplication::setQuitOnLastWindowClosed(false);
  QTranslator translator;
  // Qt's own texts (the buttons Yes, No, OK, the file dialog) are English unless Japanese is spoken.
  if (ProgramLanguage() != Language::English &&
      translator.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  const EndingSignals endingSignals;
  QtMessageSink sink;
  CMessageSink* pPreviousSink = AfxSetMessageSink(&sink);
  CWinApp* pApp = AfxGetApp();
  assert(pApp && "the program defines its application object");
  // The program's resources are installed by now; its title comes from them.
  if (pApp->m_strAppName.empty()) {
    pApp->m_strAppName = AfxLoadString(AFX_IDS_APP_TITLE);
    pApp->m_pszAppName = pApp->m_strAppName.c_str();
  }
  const int nResult = pApp->InitInstance() ? pApp->Run() : pApp->ExitInstance();
  AfxSetMessageSink(pPreviousSink);
  // A signal ends the process here, before any destructor.
  runtimeFolder.Vacate();
  EndingSignals::EndAsSignalled();
  return nResult;
}

void CWinApp::OnHelpFinder() {
  WinHelpA(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, m_pszHelpFilePath, HELP_FINDER, 0);
}
