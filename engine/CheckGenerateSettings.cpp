#include "engine/CheckGenerateSettings.h"

#include "engine/ContentMode.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileStatus.h"
#include "res/resource.h"

namespace {

bool IsSameFile(const CFileStatus& a, const CFileStatus& b) {
  return a.m_nDevice == b.m_nDevice && a.m_nInode == b.m_nInode;
}

}  // namespace

SettingsCheck CheckGenerateSettings(const GenerationSettings& settings) {
  if (const SettingsCheck check = CheckSettingsExceptOutputFile(settings); check.m_verdict != SettingsCheck::Go) {
    return check;
  }

  const bool bRepeat = settings.m_nContentMode == ContentRepeatInput;
  CFileStatus input;
  if (bRepeat) CFile::GetStatus(settings.m_strInputFile.c_str(), input);
  CFileStatus output;
  if (!CFile::GetStatus(settings.m_strOutputFile.c_str(), output)) return {};
  if (output.m_attribute & CFile::directory)
    return SettingsCheck::Refusal(SettingsCheck::OutputFile, IDS_IS_FOLDER, FALSE);
  // Opening a FIFO would hang, and a device would be emptied or deleted.
  if (!output.m_bRegular) return SettingsCheck::Refusal(SettingsCheck::OutputFile, IDS_OUTPUT_NOT_REGULAR, FALSE);
  // Opening the output empties it: the input would be destroyed before it is read.
  if (bRepeat && IsSameFile(input, output)) {
    return SettingsCheck::Refusal(SettingsCheck::OutputFile, IDS_INPUT_IS_OUTPUT, FALSE);
  }
  return {SettingsCheck::AskReplace};
}

SettingsCheck CheckSettingsExceptOutputFile(const GenerationSettings& settings) {
  if (settings.m_strOutputFile.empty())
    return SettingsCheck::Refusal(SettingsCheck::OutputFile, IDS_NO_FILE_NAME, TRUE);
  return CheckContentSettings(settings);
}

SettingsCheck CheckContentSettings(const GenerationSettings& settings) {
  if (settings.m_nFileSize < 1) return SettingsCheck::Refusal(SettingsCheck::FileSize, IDS_BAD_FILE_SIZE, TRUE);

  if (settings.m_nContentMode == ContentRepeatInput) {
    const auto refuse = [](UINT nIDText, BOOL bMoveFocus) {
      return SettingsCheck::Refusal(SettingsCheck::InputFile, nIDText, bMoveFocus);
    };
    CFileStatus input;
    if (settings.m_strInputFile.empty()) return refuse(IDS_NO_FILE_NAME, TRUE);
    if (!CFile::GetStatus(settings.m_strInputFile.c_str(), input)) return refuse(IDS_NO_INPUT_FILE, FALSE);
    if (input.m_attribute & CFile::directory) return refuse(IDS_IS_FOLDER, FALSE);
    if (input.m_size <= 0) return refuse(IDS_INPUT_EMPTY, FALSE);
  }

  if (settings.m_bSequenceNumbers &&
      static_cast<LONGLONG>(settings.m_nSequencePosition) + settings.m_nSequenceLength > settings.m_nRecordLength) {
    return SettingsCheck::Refusal(SettingsCheck::SequenceLength, IDS_BAD_SEQUENCE_LAYOUT, TRUE);
  }
  return {};
}
