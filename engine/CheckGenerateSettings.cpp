#include "engine/CheckGenerateSettings.h"

#include "engine/ContentMode.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileStatus.h"
#include "platform/messages/AfxMessageBox.h"
#include "res/resource.h"

namespace {

BOOL Refuse(CGenerateCheckSink& sink, UINT nIDPrompt, int nIDField, BOOL bMoveFocus) {
  sink.OnRefusal(nIDField, bMoveFocus);
  AfxMessageBox(nIDPrompt, MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

bool IsSameFile(const CFileStatus& a, const CFileStatus& b) {
  return a.m_nDevice == b.m_nDevice && a.m_nInode == b.m_nInode;
}

}  // namespace

BOOL CheckGenerateSettings(const GenerationSettings& settings, CGenerateCheckSink& sink) {
  if (!CheckSettingsExceptOutputFile(settings, sink)) return FALSE;

  const bool bRepeat = settings.m_nContentMode == ContentRepeatInput;
  CFileStatus input;
  if (bRepeat) CFile::GetStatus(settings.m_strInputFile.c_str(), input);
  CFileStatus output;
  if (!CFile::GetStatus(settings.m_strOutputFile.c_str(), output)) return TRUE;
  if (output.m_attribute & CFile::directory) return Refuse(sink, IDS_IS_FOLDER, IDC_OUTPUT_FILE, FALSE);
  // Opening a FIFO would hang, and a device would be emptied or deleted.
  if (!output.m_bRegular) return Refuse(sink, IDS_OUTPUT_NOT_REGULAR, IDC_OUTPUT_FILE, FALSE);
  // Opening the output empties it: the input would be destroyed before it is read.
  if (bRepeat && IsSameFile(input, output)) return Refuse(sink, IDS_INPUT_IS_OUTPUT, IDC_OUTPUT_FILE, FALSE);
  return AfxMessageBox(IDS_OVERWRITE, MB_YESNO | MB_ICONEXCLAMATION) != IDNO;
}

BOOL CheckSettingsExceptOutputFile(const GenerationSettings& settings, CGenerateCheckSink& sink) {
  if (settings.m_strOutputFile.empty()) return Refuse(sink, IDS_NO_FILE_NAME, IDC_OUTPUT_FILE, TRUE);
  if (settings.m_nFileSize < 1) return Refuse(sink, IDS_BAD_FILE_SIZE, IDC_FILE_SIZE, TRUE);

  const bool bRepeat = settings.m_nContentMode == ContentRepeatInput;
  CFileStatus input;
  if (bRepeat) {
    if (settings.m_strInputFile.empty()) return Refuse(sink, IDS_NO_FILE_NAME, IDC_INPUT_FILE, TRUE);
    if (!CFile::GetStatus(settings.m_strInputFile.c_str(), input)) {
      return Refuse(sink, IDS_NO_INPUT_FILE, IDC_INPUT_FILE, FALSE);
    }
    if (input.m_attribute & CFile::directory) return Refuse(sink, IDS_IS_FOLDER, IDC_INPUT_FILE, FALSE);
    if (input.m_size <= 0) return Refuse(sink, IDS_INPUT_EMPTY, IDC_INPUT_FILE, FALSE);
  }

  if (settings.m_bSequenceNumbers && static_cast<LONGLONG>(settings.m_nSequencePosition) +
                                             settings.m_nSequenceLength >
                                         settings.m_nRecordLength) {
    return Refuse(sink, IDS_BAD_SEQUENCE_LAYOUT, IDC_SEQUENCE_LENGTH, TRUE);
  }
  return TRUE;
}
