#include "engine/CheckGenerateSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/support/TempDir.h"

namespace {

constexpr SettingsCheck::Setting kNoField = SettingsCheck::NoSetting;
constexpr SettingsCheck::Setting kOutput = SettingsCheck::OutputFile;
constexpr SettingsCheck::Setting kInput = SettingsCheck::InputFile;

class CheckGenerateSettingsTest : public ::testing::Test {
 protected:
  CheckGenerateSettingsTest() {
    dir.Write("input.bin", "abc");
    dir.Write("empty.bin", "");
    std::filesystem::create_directory(dir.Path("folder"));
  }

  // A request that passes every check: a new output, 100 bytes, fill.
  GenerationSettings Valid() const {
    GenerationSettings s;
    s.m_strOutputFile = dir.Path("new.bin");
    s.m_nFileSize = 100;
    s.m_nContentMode = ContentFillCharacter;
    return s;
  }
  GenerationSettings Repeat(const std::string& strInput) const {
    GenerationSettings s = Valid();
    s.m_nContentMode = ContentRepeatInput;
    s.m_strInputFile = strInput;
    return s;
  }

  TempDir dir;
};

struct Refusal {
  const char* pszName;
  GenerationSettings settings;
  UINT nMessage;  // 0: the request goes on
  SettingsCheck::Setting setting;
  BOOL bFocus;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.pszName);
    const SettingsCheck check = CheckGenerateSettings(c.settings);
    if (c.nMessage == 0) {
      EXPECT_EQ(check.m_verdict, SettingsCheck::Go);
      continue;
    }
    EXPECT_EQ(check.m_verdict, SettingsCheck::Refused);
    EXPECT_EQ(check.m_nIDText, c.nMessage) << "only the first fault is reported";
    EXPECT_EQ(check.m_setting, c.setting);
    EXPECT_EQ(check.m_bMoveFocus, c.bFocus);
  }
}

TEST_F(CheckGenerateSettingsTest, RefusalsInTheirOrderWithTheFieldAtFault) {
  const auto with = [this](auto change) {
    GenerationSettings s = Valid();
    change(s);
    return s;
  };
  const std::string strInput = dir.Path("input.bin");
  ExpectRefusals({
      {"valid", Valid(), 0, kNoField, FALSE},
      {"empty name before bad size", with([](auto& s) {
         s.m_strOutputFile.clear();
         s.m_nFileSize = -5;
       }),
       IDS_NO_FILE_NAME, kOutput, TRUE},
      {"a name of blanks passes", with([this](auto& s) { s.m_strOutputFile = dir.Path("  "); }), 0, kNoField, FALSE},
      {"size 0", with([](auto& s) { s.m_nFileSize = 0; }), IDS_BAD_FILE_SIZE, SettingsCheck::FileSize, TRUE},
      {"size negative", with([](auto& s) { s.m_nFileSize = -1; }), IDS_BAD_FILE_SIZE, SettingsCheck::FileSize, TRUE},
      {"size 1", with([](auto& s) { s.m_nFileSize = 1; }), 0, kNoField, FALSE},
      {"other modes ignore the input", with([](auto& s) { s.m_strInputFile = "/nowhere/at/all"; }), 0, kNoField, FALSE},
      {"repeat, empty input name", Repeat(""), IDS_NO_FILE_NAME, kInput, TRUE},
      {"repeat, input missing", Repeat(dir.Path("missing.bin")), IDS_NO_INPUT_FILE, kInput, FALSE},
      {"repeat, input a folder", Repeat(dir.Path("folder")), IDS_IS_FOLDER, kInput, FALSE},
      {"repeat, input empty", Repeat(dir.Path("empty.bin")), IDS_INPUT_EMPTY, kInput, FALSE},
      {"repeat, input fine", Repeat(strInput), 0, kNoField, FALSE},
      {"layout 6 + 4 <= 10", with([](auto& s) {
         s.m_bSequenceNumbers = TRUE;
         s.m_nRecordLength = 10;
         s.m_nSequencePosition = 6;
         s.m_nSequenceLength = 4;
       }),
       0, kNoField, FALSE},
      {"layout 7 + 4 > 10", with([](auto& s) {
         s.m_bSequenceNumbers = TRUE;
         s.m_nRecordLength = 10;
         s.m_nSequencePosition = 7;
         s.m_nSequenceLength = 4;
       }),
       IDS_BAD_SEQUENCE_LAYOUT, SettingsCheck::SequenceLength, TRUE},
      {"layout unchecked without numbers", with([](auto& s) {
         s.m_nRecordLength = 10;
         s.m_nSequencePosition = 7;
         s.m_nSequenceLength = 4;
       }),
       0, kNoField, FALSE},
      {"empty input name before bad layout",
       [&] {
         GenerationSettings s = Repeat("");
         s.m_bSequenceNumbers = TRUE;
         s.m_nSequenceLength = 5;
         return s;
       }(),
       IDS_NO_FILE_NAME, kInput, TRUE},
      {"output a folder", with([this](auto& s) { s.m_strOutputFile = dir.Path("folder"); }), IDS_IS_FOLDER, kOutput,
       FALSE},
      {"output a device", with([](auto& s) { s.m_strOutputFile = "/dev/null"; }), IDS_OUTPUT_NOT_REGULAR, kOutput,
       FALSE},
  });
}

TEST_F(CheckGenerateSettingsTest, ChecksExceptTheOutputFileStopBeforeItAndNeverAsk) {
  const std::string strInput = dir.Path("input.bin");
  struct Case {
    const char* pszName;
    std::string strOutput;
    int nSize;
    UINT nMessage;  // 0: the request goes on
  };
  const Case cases[] = {
      {"existing output, no question", dir.Path("empty.bin"), 100, 0},
      {"output a folder", dir.Path("folder"), 100, 0},
      {"output a device", "/dev/null", 100, 0},
      {"output the input", strInput, 100, 0},
      {"empty name", "", 100, IDS_NO_FILE_NAME},
      {"size 0", dir.Path("empty.bin"), 0, IDS_BAD_FILE_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    GenerationSettings s = Repeat(strInput);
    s.m_strOutputFile = c.strOutput;
    s.m_nFileSize = c.nSize;
    const SettingsCheck check = CheckSettingsExceptOutputFile(s);
    EXPECT_EQ(check.m_verdict, c.nMessage == 0 ? SettingsCheck::Go : SettingsCheck::Refused);
    EXPECT_EQ(check.m_nIDText, c.nMessage);
  }
}

TEST_F(CheckGenerateSettingsTest, FifoOutputIsRefusedBeforeAnythingOpensIt) {
  GenerationSettings s = Valid();
  s.m_strOutputFile = dir.Path("fifo");
  ASSERT_EQ(mkfifo(s.m_strOutputFile.c_str(), 0600), 0);
  const SettingsCheck check = CheckGenerateSettings(s);
  EXPECT_EQ(check.m_verdict, SettingsCheck::Refused);
  EXPECT_EQ(check.m_nIDText, static_cast<UINT>(IDS_OUTPUT_NOT_REGULAR));
}

TEST_F(CheckGenerateSettingsTest, InputNamingTheOutputIsRefusedHoweverItIsSpelled) {
  const std::string strInput = dir.Path("input.bin");
  std::filesystem::create_symlink(strInput, dir.Path("link.bin"));
  std::filesystem::create_hard_link(strInput, dir.Path("hard.bin"));
  const std::string spellings[] = {strInput, dir.Path("link.bin"), dir.Path("hard.bin"),
                                   dir.Path("folder/../input.bin")};
  for (const std::string& strOutput : spellings) {
    SCOPED_TRACE(strOutput);
    GenerationSettings s = Repeat(strInput);
    s.m_strOutputFile = strOutput;
    const SettingsCheck check = CheckGenerateSettings(s);
    EXPECT_EQ(check.m_verdict, SettingsCheck::Refused) << "refused without the overwrite question";
    EXPECT_EQ(check.m_nIDText, static_cast<UINT>(IDS_INPUT_IS_OUTPUT));
  }
  EXPECT_EQ(TempDir::Read(strInput), "abc");
}

TEST_F(CheckGenerateSettingsTest, SameFileComesAfterTheLayoutCheck) {
  const std::string strInput = dir.Path("input.bin");
  GenerationSettings s = Repeat(strInput);
  s.m_strOutputFile = strInput;
  s.m_bSequenceNumbers = TRUE;
  s.m_nSequencePosition = 1;
  const SettingsCheck check = CheckGenerateSettings(s);
  EXPECT_EQ(check.m_verdict, SettingsCheck::Refused);
  EXPECT_EQ(check.m_nIDText, static_cast<UINT>(IDS_BAD_SEQUENCE_LAYOUT));
}

TEST_F(CheckGenerateSettingsTest, ExistingOutputAsksLastAndASetsFilesAreNotLookedFor) {
  GenerationSettings s = Repeat(dir.Path("input.bin"));
  s.m_strOutputFile = dir.Path("empty.bin");
  EXPECT_EQ(CheckGenerateSettings(s).m_verdict, SettingsCheck::AskReplace);
  EXPECT_EQ(CheckSettingsExceptOutputFile(s).m_verdict, SettingsCheck::Go);
  s.m_strOutputFile.clear();
  EXPECT_EQ(CheckContentSettings(s).m_verdict, SettingsCheck::Go) << "a set's files need no name of their own";
  s.m_nFileSize = 0;
  EXPECT_EQ(CheckContentSettings(s).m_nIDText, static_cast<UINT>(IDS_BAD_FILE_SIZE));
}

}  // namespace
