#include "engine/CheckGenerateSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

class RecordingCheckSink : public CGenerateCheckSink {
 public:
  void OnRefusal(int nIDField, BOOL bMoveFocus) override {
    m_nField = nIDField;
    m_bFocus = bMoveFocus;
  }
  int m_nField = 0;
  BOOL m_bFocus = FALSE;
};

constexpr int kNoField = 0;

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
  ScriptedMessageSink messages;
  RecordingCheckSink check;
};

struct Refusal {
  const char* pszName;
  GenerationSettings settings;
  UINT nMessage;  // 0: the request goes on
  int nField;
  BOOL bFocus;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.pszName);
    ScriptedMessageSink messages;
    RecordingCheckSink check;
    const BOOL bGo = CheckGenerateSettings(c.settings, check);
    if (c.nMessage == 0) {
      EXPECT_TRUE(bGo);
      EXPECT_TRUE(messages.m_shown.empty());
      continue;
    }
    EXPECT_FALSE(bGo);
    ASSERT_EQ(messages.IDs(), std::vector<UINT>{c.nMessage}) << "only the first fault is reported";
    EXPECT_EQ(messages.m_shown[0].nType, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(check.m_nField, c.nField);
    EXPECT_EQ(check.m_bFocus, c.bFocus);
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
      {"empty name before bad size", with([](auto& s) { s.m_strOutputFile.clear(); s.m_nFileSize = -5; }),
       IDS_NO_FILE_NAME, IDC_OUTPUT_FILE, TRUE},
      {"a name of blanks passes", with([this](auto& s) { s.m_strOutputFile = dir.Path("  "); }), 0, kNoField, FALSE},
      {"size 0", with([](auto& s) { s.m_nFileSize = 0; }), IDS_BAD_FILE_SIZE, IDC_FILE_SIZE, TRUE},
      {"size negative", with([](auto& s) { s.m_nFileSize = -1; }), IDS_BAD_FILE_SIZE, IDC_FILE_SIZE, TRUE},
      {"size 1", with([](auto& s) { s.m_nFileSize = 1; }), 0, kNoField, FALSE},
      {"other modes ignore the input", with([](auto& s) { s.m_strInputFile = "/nowhere/at/all"; }), 0, kNoField, FALSE},
      {"repeat, empty input name", Repeat(""), IDS_NO_FILE_NAME, IDC_INPUT_FILE, TRUE},
      {"repeat, input missing", Repeat(dir.Path("missing.bin")), IDS_NO_INPUT_FILE, IDC_INPUT_FILE, FALSE},
      {"repeat, input a folder", Repeat(dir.Path("folder")), IDS_IS_FOLDER, IDC_INPUT_FILE, FALSE},
      {"repeat, input empty", Repeat(dir.Path("empty.bin")), IDS_INPUT_EMPTY, IDC_INPUT_FILE, FALSE},
      {"repeat, input fine", Repeat(strInput), 0, kNoField, FALSE},
      {"layout 6 + 4 <= 10",
       with([](auto& s) { s.m_bSequenceNumbers = TRUE; s.m_nRecordLength = 10; s.m_nSequencePosition = 6; s.m_nSequenceLength = 4; }),
       0, kNoField, FALSE},
      {"layout 7 + 4 > 10",
       with([](auto& s) { s.m_bSequenceNumbers = TRUE; s.m_nRecordLength = 10; s.m_nSequencePosition = 7; s.m_nSequenceLength = 4; }),
       IDS_BAD_SEQUENCE_LAYOUT, IDC_SEQUENCE_LENGTH, TRUE},
      {"layout unchecked without numbers",
       with([](auto& s) { s.m_nRecordLength = 10; s.m_nSequencePosition = 7; s.m_nSequenceLength = 4; }), 0, kNoField, FALSE},
      {"empty input name before bad layout",
       [&] {
         GenerationSettings s = Repeat("");
         s.m_bSequenceNumbers = TRUE;
         s.m_nSequenceLength = 5;
         return s;
       }(),
       IDS_NO_FILE_NAME, IDC_INPUT_FILE, TRUE},
      {"output a folder", with([this](auto& s) { s.m_strOutputFile = dir.Path("folder"); }), IDS_IS_FOLDER,
       IDC_OUTPUT_FILE, FALSE},
      {"output a device", with([](auto& s) { s.m_strOutputFile = "/dev/null"; }), IDS_OUTPUT_NOT_REGULAR,
       IDC_OUTPUT_FILE, FALSE},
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
    ScriptedMessageSink local;
    GenerationSettings s = Repeat(strInput);
    s.m_strOutputFile = c.strOutput;
    s.m_nFileSize = c.nSize;
    EXPECT_EQ(CheckSettingsExceptOutputFile(s, check), c.nMessage == 0);
    EXPECT_EQ(local.IDs(), c.nMessage ? std::vector<UINT>{c.nMessage} : std::vector<UINT>{});
  }
}

TEST_F(CheckGenerateSettingsTest, FifoOutputIsRefusedBeforeAnythingOpensIt) {
  GenerationSettings s = Valid();
  s.m_strOutputFile = dir.Path("fifo");
  ASSERT_EQ(mkfifo(s.m_strOutputFile.c_str(), 0600), 0);
  EXPECT_FALSE(CheckGenerateSettings(s, check));
  EXPECT_EQ(messages.IDs(), std::vector<UINT>{IDS_OUTPUT_NOT_REGULAR});
}

TEST_F(CheckGenerateSettingsTest, InputNamingTheOutputIsRefusedHoweverItIsSpelled) {
  const std::string strInput = dir.Path("input.bin");
  std::filesystem::create_symlink(strInput, dir.Path("link.bin"));
  std::filesystem::create_hard_link(strInput, dir.Path("hard.bin"));
  const std::string spellings[] = {strInput, dir.Path("link.bin"), dir.Path("hard.bin"), dir.Path("folder/../input.bin")};
  for (const std::string& strOutput : spellings) {
    SCOPED_TRACE(strOutput);
    ScriptedMessageSink local;
    GenerationSettings s = Repeat(strInput);
    s.m_strOutputFile = strOutput;
    EXPECT_FALSE(CheckGenerateSettings(s, check));
    EXPECT_EQ(local.IDs(), std::vector<UINT>{IDS_INPUT_IS_OUTPUT}) << "refused without the overwrite question";
  }
  EXPECT_EQ(TempDir::Read(strInput), "abc");
}

TEST_F(CheckGenerateSettingsTest, SameFileComesAfterTheLayoutCheck) {
  const std::string strInput = dir.Path("input.bin");
  GenerationSettings s = Repeat(strInput);
  s.m_strOutputFile = strInput;
  s.m_bSequenceNumbers = TRUE;
  s.m_nSequencePosition = 1;
  EXPECT_FALSE(CheckGenerateSettings(s, check));
  EXPECT_EQ(messages.IDs(), std::vector<UINT>{IDS_BAD_SEQUENCE_LAYOUT});
}

TEST_F(CheckGenerateSettingsTest, ExistingOutputAsksLastAndTheAnswerDecides) {
  for (const int nAnswer : {IDYES, IDNO}) {
    SCOPED_TRACE(nAnswer);
    ScriptedMessageSink local;
    GenerationSettings s = Repeat(dir.Path("input.bin"));
    s.m_strOutputFile = dir.Path("empty.bin");
    local.Answer(nAnswer);
    EXPECT_EQ(CheckGenerateSettings(s, check), nAnswer == IDYES);
    ASSERT_EQ(local.IDs(), std::vector<UINT>{IDS_OVERWRITE});
    EXPECT_EQ(local.m_shown[0].nType, MB_YESNO | MB_ICONEXCLAMATION);
  }
}

}  // namespace
