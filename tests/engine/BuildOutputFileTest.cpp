#include "engine/BuildOutputFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "form/TellBuildOutcome.h"
#include "platform/runtime/RunTime.h"
#include "res/resource.h"
#include "tests/support/HeldToPermissions.h"
#include "tests/support/RecordingApp.h"
#include "tests/support/RecordingMeter.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char kContentCaption[] = "caption ﾌｧｲﾙの内容を設定中です...";
constexpr char kRecordCaption[] = "caption 連番･改行を設定中です...";

class BuildOutputFileTest : public ::testing::Test {
 protected:
  GenerationSettings Settings(int nMode, int nSize) const {
    GenerationSettings s;
    s.m_nContentMode = nMode;
    s.m_nFileSize = nSize;
    s.m_strOutputFile = dir.Path("out.bin");
    return s;
  }
  // The run as the window tells it: its message boxes, and the file settled by the answers.
  BOOL Run(const GenerationSettings& s, std::optional<unsigned int> nSeed = 1) {
    CBuildOutcome outcome = BuildOutputFile(s, meter, app, crt::ProcessStream(), nSeed);
    return TellBuildOutcome(outcome, meter, [] { return false; });
  }
  std::string Output() const { return TempDir::Read(dir.Path("out.bin")); }
  bool OutputExists() const { return std::filesystem::exists(dir.Path("out.bin")); }
  bool Called(const std::string& strCall) const {
    return std::find(meter.calls.begin(), meter.calls.end(), strCall) != meter.calls.end();
  }

  TempDir dir;
  ScriptedMessageSink sink;
  RecordingMeter meter;
  RecordingApp app;
};

struct Layout {
  int S, R, P, D;
  bool bNumbers, bBreaks;
};

// The layout's settings over a fill of chFill.
GenerationSettings LayoutSettings(GenerationSettings s, const Layout& layout, char chFill) {
  s.m_nContentMode = ContentFillCharacter;
  s.m_nFileSize = layout.S;
  s.m_chFill = chFill;
  s.m_nRecordLength = layout.R;
  s.m_nSequencePosition = layout.P;
  s.m_nSequenceLength = layout.D;
  s.m_bSequenceNumbers = layout.bNumbers;
  s.m_bLineBreaks = layout.bBreaks;
  return s;
}

// The record layout by its definition: record k starts at k * (R + 2) with line breaks, k * R
// without; its number (k + 1) mod 10^D sits P bytes in; its CR LF R bytes in; all cut at S.
std::string ExpectedLayout(std::string content, int R, int P, int D, bool bNumbers, bool bBreaks) {
  const long long S = static_cast<long long>(content.size());
  const long long nStride = R + (bBreaks ? 2 : 0);
  for (long long k = 0; k * nStride < S; ++k) {
    const long long nStart = k * nStride;
    if (bNumbers) {
      std::string strNumber(static_cast<size_t>(D), '0');
      long long n = k + 1;
      for (int i = D - 1; i >= 0 && n > 0; --i, n /= 10)
        strNumber[static_cast<size_t>(i)] = static_cast<char>('0' + n % 10);
      for (int i = 0; i < D && nStart + P + i < S; ++i)
        content[static_cast<size_t>(nStart + P + i)] = strNumber[static_cast<size_t>(i)];
    }
    if (bBreaks) {
      if (nStart + R < S) content[static_cast<size_t>(nStart + R)] = '\r';
      if (nStart + R + 1 < S) content[static_cast<size_t>(nStart + R + 1)] = '\n';
    }
  }
  return content;
}

TEST_F(BuildOutputFileTest, FillLaysTheByteEverywhereAtTheExactSize) {
  struct Case {
    char chFill;
    int nSize;
  };
  const Case cases[] = {{0x00, 1}, {0x20, 65'535}, {0x30, 65'536}, {0x30, 65'537}, {0x20, 200'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nSize);
    GenerationSettings s = Settings(ContentFillCharacter, c.nSize);
    s.m_chFill = c.chFill;
    ASSERT_TRUE(Run(s));
    EXPECT_EQ(Output(), std::string(static_cast<size_t>(c.nSize), c.chFill));
  }
  EXPECT_EQ(sink.IDs(), std::vector<UINT>(std::size(cases), IDS_GENERATED));
  EXPECT_EQ(sink.m_shown.back().nType, MB_OK | MB_ICONINFORMATION);
}

TEST_F(BuildOutputFileTest, UndefinedOnlySizesAndShowsNoWindow) {
  dir.Write("out.bin", std::string(100, 'x'));  // emptied by the open, then sized
  ASSERT_TRUE(Run(Settings(ContentUndefined, 300'000)));
  EXPECT_EQ(Output(), std::string(300'000, '\0'));
  EXPECT_TRUE(meter.calls.empty()) << "no progress window without content or records";
  EXPECT_EQ(app.m_nBegun, 1);
  EXPECT_EQ(app.m_nEnded, 1);
  EXPECT_EQ(sink.IDs(), std::vector<UINT>{IDS_GENERATED});
}

TEST_F(BuildOutputFileTest, PassesShowTheirCaptionsAndOnlyTheContentPassFinishes) {
  GenerationSettings s = Settings(ContentFillCharacter, 1'000'000);
  s.m_bLineBreaks = TRUE;
  s.m_nRecordLength = 78;
  ASSERT_TRUE(Run(s));
  std::vector<std::string> shown;
  for (const std::string& call : meter.calls) {
    if (call.rfind("messages", 0) != 0) shown.push_back(call);
  }
  EXPECT_EQ(shown.front(), "create 1000000");
  EXPECT_EQ(shown[1], kContentCaption);
  const auto record = std::find(shown.begin(), shown.end(), kRecordCaption);
  ASSERT_NE(record, shown.end());
  EXPECT_EQ(*(record - 1), "repaint");
  EXPECT_EQ(*(record - 2), "percent 100") << "the content pass ends at 100 %";
  EXPECT_EQ(shown.back(), "destroy");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "percent 100"), 1) << "the record pass ends without 100 %";
}

TEST_F(BuildOutputFileTest, SizeZeroEndsWellInEveryPass) {
  GenerationSettings s = Settings(ContentFillCharacter, 0);
  s.m_bSequenceNumbers = TRUE;
  ASSERT_TRUE(Run(s));
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(Called(kContentCaption));
  EXPECT_TRUE(Called("percent 100"));
  EXPECT_TRUE(Called(kRecordCaption));
  EXPECT_EQ(sink.IDs(), std::vector<UINT>{IDS_GENERATED});
}

TEST_F(BuildOutputFileTest, RecordLayoutsByExample) {
  struct Case {
    const char* pszName;
    Layout layout;
    const char* pszExpected;
  };
  const Case cases[] = {
      {"both options", {30, 10, 2, 3, true, true}, "  001     \r\n  002     \r\n  003 "},
      {"third number cut to one digit", {27, 10, 2, 3, true, true}, "  001     \r\n  002     \r\n  0"},
      {"file ends before the third number", {25, 10, 2, 3, true, true}, "  001     \r\n  002     \r\n "},
      {"lone CR", {11, 10, 2, 3, true, true}, "  001     \r"},
      {"CR LF and nothing more", {12, 10, 2, 3, true, true}, "  001     \r\n"},
      {"no line break at the end", {10, 10, 2, 3, true, true}, "  001     "},
      {"numbers only", {30, 10, 2, 3, true, false}, "  001       002       003     "},
      {"R = 1 with both", {7, 1, 0, 1, true, true}, "1\r\n2\r\n3"},
      {"R = 1 numbers only wrap", {12, 1, 0, 1, true, false}, "123456789012"},
      {"R = 2 line breaks only", {9, 2, 0, 1, false, true}, "  \r\n  \r\n "},
      {"line breaks ignore P and D", {14, 4, 9, 9, false, true}, "    \r\n    \r\n  "},
      {"five digits", {8, 8, 1, 5, true, false}, " 00001  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(Run(LayoutSettings(Settings(ContentFillCharacter, 0), c.layout, ' ')));
    EXPECT_EQ(Output(), c.pszExpected);
  }
}

TEST_F(BuildOutputFileTest, RecordLayoutsMatchTheirDefinitionAcrossBlocks) {
  // Records and windows of the file layer fall at every kind of boundary.
  const Layout cases[] = {{3 * 1001, 3, 0, 3, true, false},
                          {2'500'000, 78, 72, 6, true, true},
                          {1'100'000, 1, 0, 1, false, true},
                          {1'300'007, 65'537, 65'000, 537, true, true},
                          {700'001, 32'767, 0, 32'767, true, false}};
  for (const Layout& c : cases) {
    SCOPED_TRACE(testing::Message() << "S " << c.S << " R " << c.R);
    ASSERT_TRUE(Run(LayoutSettings(Settings(ContentFillCharacter, 0), c, '.')));
    const std::string strExpected =
        ExpectedLayout(std::string(static_cast<size_t>(c.S), '.'), c.R, c.P, c.D, c.bNumbers, c.bBreaks);
    const std::string strOut = Output();
    EXPECT_TRUE(strOut == strExpected) << "first difference at "
                                       << std::mismatch(strExpected.begin(), strExpected.end(), strOut.begin()).first -
                                              strExpected.begin();
  }
}

TEST_F(BuildOutputFileTest, LargestSizeEndsExactlyWithPercentagesInRange) {
  GenerationSettings s = Settings(ContentFillCharacter, 2'147'483'647);
  s.m_chFill = 'z';
  ASSERT_TRUE(Run(s));
  ASSERT_EQ(std::filesystem::file_size(dir.Path("out.bin")), 2'147'483'647u);
  std::ifstream in(dir.Path("out.bin"), std::ios::binary);
  in.seekg(2'147'483'647 - 70'000);
  std::string strTail(70'001, '?');
  in.read(strTail.data(), 70'001);
  EXPECT_EQ(in.gcount(), 70'000) << "the file ends at the size";
  strTail.resize(70'000);
  EXPECT_EQ(strTail, std::string(70'000, 'z'));
  EXPECT_EQ(meter.actedAt.back(), 2'147'352'576) << "the last Step that acts is two blocks before the end";
  int nLast = -1;
  for (const std::string& call : meter.calls) {
    if (call.rfind("percent ", 0) != 0) continue;
    const int nPercent = std::stoi(call.substr(8));
    EXPECT_GT(nPercent, nLast) << "percentages only rise";
    EXPECT_LE(nPercent, 100);
    nLast = nPercent;
  }
  EXPECT_EQ(nLast, 100);
}

TEST_F(BuildOutputFileTest, NumbersWrapAfterAllNines) {
  GenerationSettings s = Settings(ContentUndefined, 3 * 1001);
  s.m_nRecordLength = 3;
  s.m_nSequenceLength = 3;
  s.m_bSequenceNumbers = TRUE;
  ASSERT_TRUE(Run(s));
  const std::string strOut = Output();
  EXPECT_EQ(strOut.substr(0, 6), "001002");
  EXPECT_EQ(strOut.substr(3 * 998, 9), "999000001");
}

TEST_F(BuildOutputFileTest, UndefinedWithLineBreaksShowsTheWindowForTheRecords) {
  GenerationSettings s = Settings(ContentUndefined, 9);
  s.m_nRecordLength = 2;
  s.m_bLineBreaks = TRUE;
  ASSERT_TRUE(Run(s));
  EXPECT_EQ(Output(), std::string("\0\0\r\n\0\0\r\n\0", 9));
  EXPECT_EQ(meter.calls.front(), "create 9");
  EXPECT_FALSE(Called(kContentCaption));
  EXPECT_TRUE(Called(kRecordCaption));
}

std::string RandomStream(unsigned int nSeed, size_t nSize, bool bTextOnly) {
  crt::srand(nSeed);
  std::string strBytes;
  while (strBytes.size() < nSize) {
    std::vector<BYTE> block(65'536);
    if (bTextOnly) {
      crt::RandFillText(block.data(), block.size());
    } else {
      crt::RandFill(block.data(), block.size());
    }
    strBytes.append(block.begin(), block.end());
  }
  strBytes.resize(nSize);
  return strBytes;
}

TEST_F(BuildOutputFileTest, RandomBlocksContinueOneSeededStream) {
  for (const bool bTextOnly : {false, true}) {
    SCOPED_TRACE(bTextOnly);
    GenerationSettings s = Settings(ContentRandom, 200'000);
    s.m_bTextOnly = bTextOnly;
    ASSERT_TRUE(Run(s, 42u));
    const std::string strOut = Output();
    EXPECT_TRUE(strOut == RandomStream(42, 200'000, bTextOnly));
    std::set<unsigned char> values(strOut.begin(), strOut.end());
    if (bTextOnly) {
      EXPECT_EQ(values.size(), 158u);
      for (const unsigned char b : values) EXPECT_TRUE((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) << int(b);
    } else {
      EXPECT_EQ(values.size(), 256u);
    }
  }
}

// Through the engine's batches and its drawing thread, not only the kernels alone: a size that
// ends inside a block of the fifth batch, records laid over the text.
TEST_F(BuildOutputFileTest, EveryLevelOfVectorCodeMakesTheSameFile) {
  using Kernels = CRandomStream::Kernels;
  for (const bool bTextOnly : {false, true}) {
    SCOPED_TRACE(bTextOnly);
    GenerationSettings s = Settings(ContentRandom, (4 << 20) + 100'003);
    s.m_bTextOnly = bTextOnly;
    s.m_bSequenceNumbers = bTextOnly;
    s.m_nRecordLength = 1000;
    s.m_nSequenceLength = 7;
    crt::UseKernels(Kernels::Portable);
    ASSERT_TRUE(Run(s, 7u));
    const std::string strPortable = Output();
    for (const Kernels kernels : {Kernels::Ssse3, Kernels::Avx2, Kernels::Avx512}) {
      if (!CRandomStream::Available(kernels)) continue;
      SCOPED_TRACE(static_cast<int>(kernels));
      crt::UseKernels(kernels);
      ASSERT_TRUE(Run(s, 7u));
      EXPECT_TRUE(Output() == strPortable);
    }
  }
  crt::UseKernels(Kernels::Best);
}

// A run given no seed draws one from the system: runs at the same moment are different files.
TEST_F(BuildOutputFileTest, RandomRunsGivenNoSeedDifferAtTheSameMoment) {
  GenerationSettings s = Settings(ContentRandom, 100'000);
  std::vector<std::string> outputs;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Run(s, std::nullopt));
    outputs.push_back(Output());
    for (int j = 0; j < i; ++j) EXPECT_FALSE(outputs[j] == outputs[i]) << "runs " << j << " and " << i;
  }
}

TEST_F(BuildOutputFileTest, RepeatLaysInputByteIModuloLength) {
  struct Case {
    size_t nInput;
    int nSize;
  };
  const Case cases[] = {{10, 25},          {1, 70'000},       {65'536, 200'000},
                        {65'537, 200'000}, {100'000, 65'536}, {300'000, 1'000'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nInput << " -> " << c.nSize);
    std::string strInput(c.nInput, '\0');
    for (size_t i = 0; i < c.nInput; ++i) strInput[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    GenerationSettings s = Settings(ContentRepeatInput, c.nSize);
    s.m_strInputFile = dir.Write("in.bin", strInput);
    ASSERT_TRUE(Run(s));
    const std::string strOut = Output();
    ASSERT_EQ(strOut.size(), static_cast<size_t>(c.nSize));
    size_t nWrong = 0;
    for (size_t i = 0; i < strOut.size(); ++i) nWrong += strOut[i] != strInput[i % c.nInput];
    EXPECT_EQ(nWrong, 0u);
  }
}

TEST_F(BuildOutputFileTest, RepeatOverwrittenByRecordsKeepsThePattern) {
  GenerationSettings s = Settings(ContentRepeatInput, 26);
  s.m_strInputFile = dir.Write("in.bin", "abcdefghij");
  s.m_bLineBreaks = TRUE;
  s.m_nRecordLength = 5;
  ASSERT_TRUE(Run(s));
  EXPECT_EQ(Output(), "abcde\r\nhijab\r\nefghi\r\nbcdef");
}

// A million bytes of '.' in numbered records of 10: what a cancel leaves can be read off.
GenerationSettings CancelSettings(GenerationSettings s) {
  s.m_nContentMode = ContentFillCharacter;
  s.m_nFileSize = 1'000'000;
  s.m_chFill = '.';
  s.m_bSequenceNumbers = TRUE;
  s.m_nRecordLength = 10;
  s.m_nSequenceLength = 6;
  return s;
}

TEST_F(BuildOutputFileTest, CancelDuringContentAsksAndHonoursBothAnswers) {
  for (const int nAnswer : {IDYES, IDNO}) {
    SCOPED_TRACE(nAnswer);
    meter = RecordingMeter();
    sink.m_shown.clear();
    meter.CancelAtActingStep(2);  // the Step at 262,144
    sink.Answer(nAnswer);
    EXPECT_FALSE(Run(CancelSettings(Settings(ContentFillCharacter, 0))));
    EXPECT_EQ(sink.IDs(), std::vector<UINT>{IDS_CANCELLED_DELETE});
    EXPECT_EQ(sink.m_shown.back().nType, MB_YESNO | MB_ICONHAND);
    EXPECT_FALSE(Called("percent 100"));
    EXPECT_TRUE(Called(kRecordCaption)) << "the record pass still shows its caption";
    EXPECT_EQ(meter.calls.back(), "destroy");
    if (nAnswer == IDYES) {
      EXPECT_FALSE(OutputExists());
      continue;
    }
    const std::string strOut = Output();
    ASSERT_EQ(strOut.size(), 1'000'000u) << "No keeps the file at its full length";
    EXPECT_EQ(strOut.substr(0, 262'144), std::string(262'144, '.')) << "no record was numbered";
    EXPECT_EQ(strOut.substr(262'144), std::string(1'000'000 - 262'144, '\0'));
  }
}

TEST_F(BuildOutputFileTest, CancelDuringRecordsAsksAndLeavesLaterRecordsUnnumbered) {
  for (const int nAnswer : {IDYES, IDNO}) {
    SCOPED_TRACE(nAnswer);
    meter = RecordingMeter();
    sink.m_shown.clear();
    int nActing = 0;
    LONGLONG nCancelledAt = -1;
    meter.onMessages = [&](RecordingMeter& m, LONGLONG nPos) {
      if (m.calls.end() == std::find(m.calls.begin(), m.calls.end(), kRecordCaption)) return;
      if (++nActing == 3) {
        m.OnCancelButton();
        nCancelledAt = nPos;
      }
    };
    sink.Answer(nAnswer);
    EXPECT_FALSE(Run(CancelSettings(Settings(ContentFillCharacter, 0))));
    EXPECT_EQ(sink.IDs(), std::vector<UINT>{IDS_CANCELLED_DELETE});
    ASSERT_GT(nCancelledAt, 0);
    if (nAnswer == IDYES) {
      EXPECT_FALSE(OutputExists());
      continue;
    }
    const std::string strOut = Output();
    const size_t nAt = static_cast<size_t>(nCancelledAt);
    char szNumber[24];
    std::snprintf(szNumber, sizeof szNumber, "%06zu", nAt / 10);
    EXPECT_EQ(strOut.substr(nAt - 10, 10), std::string(szNumber) + "....") << "the record before carries its number";
    EXPECT_EQ(strOut.substr(nAt), std::string(1'000'000 - nAt, '.')) << "that record and the later ones carry none";
  }
}

TEST_F(BuildOutputFileTest, OpenFailureReportsAndTouchesNothing) {
  GenerationSettings s = Settings(ContentFillCharacter, 100);
  s.m_strOutputFile = dir.Path("missing/out.bin");
  EXPECT_FALSE(Run(s));
  ASSERT_EQ(sink.m_shown.size(), 1u);
  EXPECT_EQ(sink.m_shown[0].nID, 0u) << "the file error's own text";
  EXPECT_EQ(sink.m_shown[0].nType, MB_ICONEXCLAMATION);
  EXPECT_NE(sink.m_shown[0].strText.find(s.m_strOutputFile), std::string::npos) << "the report names the file";
  EXPECT_TRUE(meter.calls.empty());
  EXPECT_EQ(app.m_nBegun, 0);
  EXPECT_FALSE(std::filesystem::exists(s.m_strOutputFile));
}

// Lowers the process's file size limit for one test; SIGXFSZ is ignored meanwhile so that the
// system call fails with EFBIG instead of killing the test.
class FileSizeLimit {
 public:
  FileSizeLimit() : m_previousHandler(std::signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &m_previous); }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  void Set(rlim_t nBytes) const {
    rlimit limit = m_previous;
    limit.rlim_cur = nBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }

 private:
  rlimit m_previous{};
  void (*m_previousHandler)(int);
};

TEST_F(BuildOutputFileTest, SizingBeyondTheLimitIsReportedAndTheFileDeleted) {
  FileSizeLimit limit;
  limit.Set(1 << 20);
  EXPECT_FALSE(Run(Settings(ContentFillCharacter, 4 << 20)));
  ASSERT_EQ(sink.m_shown.size(), 1u);
  EXPECT_NE(sink.m_shown[0].strText.find("out.bin"), std::string::npos);
  EXPECT_FALSE(OutputExists());
  EXPECT_EQ(app.m_nBegun, 1);
  EXPECT_EQ(app.m_nEnded, 1) << "the wait cursor goes also when sizing fails";
  EXPECT_TRUE(meter.calls.empty()) << "no window before the file is sized";
}

TEST_F(BuildOutputFileTest, WriteFailureMidRunIsReportedWhileTheWindowIsUpThenDeleted) {
  FileSizeLimit limit;
  meter.onMessages = [&](RecordingMeter&, LONGLONG nPos) {
    if (nPos > 1'000'000) limit.Set(1 << 20);  // the disk is full from here on
  };
  EXPECT_FALSE(Run(Settings(ContentFillCharacter, 8 << 20)));
  ASSERT_EQ(sink.m_shown.size(), 1u) << "the error report only";
  EXPECT_EQ(sink.m_shown[0].nID, 0u);
  EXPECT_FALSE(OutputExists());
  EXPECT_EQ(meter.calls.back(), "destroy");
}

TEST_F(BuildOutputFileTest, InputThatShrinksMidRunIsAFileError) {
  std::string strInput(200'000, 'i');
  GenerationSettings s = Settings(ContentRepeatInput, 4'000'000);
  s.m_strInputFile = dir.Write("in.bin", strInput);
  meter.onMessages = [&](RecordingMeter&, LONGLONG nPos) {
    if (nPos > 1'000'000) std::filesystem::resize_file(s.m_strInputFile, 1000);
  };
  EXPECT_FALSE(Run(s));
  ASSERT_EQ(sink.m_shown.size(), 1u);
  EXPECT_NE(sink.m_shown[0].strText.find("in.bin"), std::string::npos) << "the report names the input";
  EXPECT_FALSE(OutputExists());
}

// The outcome itself, before any front end tells it: a file error names its cause, its system
// error and its file, whose space is already given back.
TEST_F(BuildOutputFileTest, AFileErrorIsAValueNamingItsCauseAndFile) {
  FileSizeLimit limit;
  meter.onMessages = [&](RecordingMeter&, LONGLONG nPos) {
    if (nPos > 1'000'000) limit.Set(1 << 20);
  };
  CBuildOutcome outcome =
      BuildOutputFile(Settings(ContentFillCharacter, 8 << 20), meter, app, crt::ProcessStream(), 1u);
  ASSERT_EQ(outcome.GetKind(), CBuildOutcome::FileError);
  EXPECT_EQ(outcome.Error().m_cause, CFileException::tooLarge);
  EXPECT_EQ(outcome.Error().m_lOsError, EFBIG);
  EXPECT_EQ(outcome.Error().m_strFileName, dir.Path("out.bin"));
  EXPECT_TRUE(outcome.ProgressShown());
  EXPECT_NE(meter.calls.back(), "destroy") << "the window is the front end's to remove, after the report";
  EXPECT_FALSE(outcome.HoldsFile());
  EXPECT_FALSE(OutputExists());

  GenerationSettings s = Settings(ContentFillCharacter, 100);
  s.m_strOutputFile = dir.Path("missing/out.bin");
  CBuildOutcome unopened = BuildOutputFile(s, meter, app, crt::ProcessStream(), 1u);
  EXPECT_EQ(unopened.GetKind(), CBuildOutcome::FileError);
  EXPECT_EQ(unopened.Error().m_cause, CFileException::fileNotFound);
  EXPECT_FALSE(unopened.HoldsFile());
  EXPECT_FALSE(unopened.ProgressShown());
}

// A cancelled run says where it stopped and holds its file short until it is kept, deleted, or
// let go undecided, which deletes it.
TEST_F(BuildOutputFileTest, ACancelIsAValueWithItsPassAndPositionAndTheFileHeldShort) {
  enum Decision { keep, discard, drop };
  for (const Decision decision : {keep, discard, drop}) {
    SCOPED_TRACE(decision);
    meter = RecordingMeter();
    meter.CancelAtActingStep(3);
    std::optional<CBuildOutcome> outcome(
        BuildOutputFile(CancelSettings(Settings(ContentFillCharacter, 0)), meter, app, crt::ProcessStream(), 1u));
    ASSERT_EQ(outcome->GetKind(), CBuildOutcome::Cancelled);
    EXPECT_EQ(outcome->CancelledIn(), CBuildOutcome::ContentPass);
    ASSERT_GE(meter.actedAt.size(), 3u);
    EXPECT_EQ(outcome->CancelledAt(), meter.actedAt[2]) << "the piece whose Step heard the cancel";
    EXPECT_LE(std::filesystem::file_size(dir.Path("out.bin")), 1'000'000u - 65'536u);
    switch (decision) {
      case keep:
        EXPECT_TRUE(outcome->Keep());
        EXPECT_FALSE(outcome->HoldsFile());
        outcome.reset();
        EXPECT_EQ(std::filesystem::file_size(dir.Path("out.bin")), 1'000'000u) << "kept at its full length";
        break;
      case discard:
        outcome->Discard();
        EXPECT_FALSE(OutputExists());
        break;
      case drop:
        outcome.reset();
        EXPECT_FALSE(OutputExists()) << "a partial file stays only when kept";
        break;
    }
  }
  meter = RecordingMeter();
  int nHeard = 0;
  meter.onHearCancel = [&](RecordingMeter& m) {
    if (++nHeard == 2) m.OnCancelButton();
  };
  CBuildOutcome late = BuildOutputFile(Settings(ContentFillCharacter, 10'000), meter, app, crt::ProcessStream(), 1u);
  ASSERT_EQ(late.GetKind(), CBuildOutcome::Cancelled);
  EXPECT_EQ(late.CancelledIn(), CBuildOutcome::AfterTheLastStep);
  EXPECT_EQ(late.CancelledAt(), 10'000);
}

TEST_F(BuildOutputFileTest, AnExceptionOtherThanAFileErrorLeavesNoPartialFileBehind) {
  struct Case {
    const char* pszName;
    int nMode;
    bool bRecords;
  };
  const Case cases[] = {{"content pass", ContentFillCharacter, false},
                        {"record pass", ContentUndefined, true},
                        {"repeat, with the input open", ContentRepeatInput, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    GenerationSettings s = Settings(c.nMode, 1 << 20);
    s.m_bLineBreaks = c.bRecords;
    s.m_nRecordLength = 78;
    if (c.nMode == ContentRepeatInput) s.m_strInputFile = dir.Write("in.bin", "0123456789");
    meter = RecordingMeter();
    meter.onMessages = [](RecordingMeter& m, LONGLONG) {
      if (m.actedAt.size() == 3) throw std::bad_alloc();
    };
    EXPECT_THROW(Run(s), std::bad_alloc) << "the engine reports file errors only";
    EXPECT_FALSE(OutputExists()) << "the partial file goes with the run";
    if (c.nMode == ContentRepeatInput) {
      EXPECT_EQ(TempDir::Read(s.m_strInputFile), "0123456789") << "the input is only read";
    }
  }
}

TEST_F(BuildOutputFileTest, FailureNeverDeletesAFileThatTookTheNameMeanwhile) {
  GenerationSettings s = Settings(ContentRepeatInput, 4'000'000);
  s.m_strInputFile = dir.Write("in.bin", std::string(200'000, 'i'));
  meter.onMessages = [&](RecordingMeter&, LONGLONG nPos) {
    if (nPos < 1'000'000 || std::filesystem::exists(dir.Path("moved.bin"))) return;
    std::filesystem::rename(s.m_strOutputFile, dir.Path("moved.bin"));
    dir.Write("out.bin", "someone else's");
    std::filesystem::resize_file(s.m_strInputFile, 10);
  };
  EXPECT_FALSE(Run(s));
  EXPECT_EQ(Output(), "someone else's");
}

// How a run can end without a complete file: a write error mid-run, or Cancel answered with Yes.
enum class Ending { writeError, cancelYes };

TEST_F(BuildOutputFileTest, AnOutputThroughLinksDeletesTheFileWrittenAndKeepsTheLinks) {
  namespace fs = std::filesystem;
  struct Case {
    const char* pszName;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target, made in order
    bool bTargetExists;
    bool bSwapMidRun;  // out.bin is pointed at other.bin while the file is written
  };
  const Case cases[] = {
      {"link to a file", {{"out.bin", "target.bin"}}, true, false},
      {"dangling link", {{"out.bin", "target.bin"}}, false, false},
      {"chain of two links", {{"middle.bin", "target.bin"}, {"out.bin", "middle.bin"}}, true, false},
      {"link re-pointed mid-run", {{"out.bin", "target.bin"}}, true, true},
  };
  for (const Ending ending : {Ending::writeError, Ending::cancelYes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pszName << (ending == Ending::writeError ? ", write error" : ", cancel"));
      fs::remove_all(dir.Root());
      fs::create_directory(dir.Root());
      if (c.bTargetExists) dir.Write("target.bin", "old target");
      dir.Write("other.bin", "someone else's");
      for (const auto& [strName, strTarget] : c.links) fs::create_symlink(strTarget, dir.Path(strName));
      meter = RecordingMeter();
      sink.m_shown.clear();
      FileSizeLimit limit;
      meter.onMessages = [&](RecordingMeter& m, LONGLONG nPos) {
        if (nPos < 1'000'000 || nPos > 1'100'000) return;
        if (c.bSwapMidRun) {
          fs::remove(dir.Path("out.bin"));
          fs::create_symlink("other.bin", dir.Path("out.bin"));
        }
        if (ending == Ending::writeError) {
          limit.Set(1 << 20);
        } else {
          m.OnCancelButton();
        }
      };
      if (ending == Ending::cancelYes) sink.Answer(IDYES);
      EXPECT_FALSE(Run(Settings(ContentFillCharacter, 4 << 20)));
      EXPECT_FALSE(fs::exists(dir.Path("target.bin"))) << "the file that was written is deleted";
      for (const auto& [strName, strTarget] : c.links) {
        ASSERT_TRUE(fs::is_symlink(dir.Path(strName))) << strName << " is never removed";
        EXPECT_EQ(fs::read_symlink(dir.Path(strName)), c.bSwapMidRun ? "other.bin" : strTarget);
      }
      EXPECT_EQ(TempDir::Read(dir.Path("other.bin")), "someone else's");
    }
  }
}

TEST_F(BuildOutputFileTest, InputThatCannotBeOpenedLeavesTheOutputAsItWas) {
  struct Case {
    const char* pszName;
    void (*make)(const std::string& strPath, int& fdHeld);
  };
  const Case cases[] = {
      {"gone since the checks", [](const std::string&, int&) {}},
      {"emptied since the checks", [](const std::string& strPath, int&) { std::ofstream(strPath, std::ios::binary); }},
      {"being written by another run",
       [](const std::string& strPath, int& fdHeld) {
         std::ofstream(strPath, std::ios::binary) << "input";
         fdHeld = open(strPath.c_str(), O_RDWR);
         struct flock lock = {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         ASSERT_EQ(fcntl(fdHeld, F_OFD_SETLK, &lock), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    sink.m_shown.clear();
    app = RecordingApp();
    dir.Write("out.bin", "the old output");
    GenerationSettings s = Settings(ContentRepeatInput, 1000);
    s.m_strInputFile = dir.Path("in.bin");
    std::filesystem::remove(s.m_strInputFile);
    int fdHeld = -1;
    c.make(s.m_strInputFile, fdHeld);
    EXPECT_FALSE(Run(s));
    if (fdHeld >= 0) close(fdHeld);
    ASSERT_EQ(sink.m_shown.size(), 1u);
    EXPECT_NE(sink.m_shown[0].strText.find(s.m_strInputFile), std::string::npos) << "the report names the input";
    EXPECT_EQ(Output(), "the old output");
    EXPECT_EQ(app.m_nBegun, 0) << "the output was never sized";
    EXPECT_TRUE(meter.calls.empty());
  }
  SCOPED_TRACE("not readable by the user");
  dir.Write("out.bin", "the old output");
  GenerationSettings s = Settings(ContentRepeatInput, 1000);
  s.m_strInputFile = dir.Write("in.bin", "input");
  ASSERT_EQ(chmod(s.m_strInputFile.c_str(), 0200), 0);
  EXPECT_TRUE(HeldToPermissions([&] {
    ScriptedMessageSink childSink;
    return !Run(s) && childSink.m_shown.size() == 1 &&
           childSink.m_shown[0].strText.find(s.m_strInputFile) != std::string::npos;
  })) << "refused with one report naming the input";
  EXPECT_EQ(Output(), "the old output");
}

TEST_F(BuildOutputFileTest, InputChangedInPlaceDuringItsOnlyPassIsAFileError) {
  // Read as it goes and never rewound: the output is shorter than the input.
  std::string strInput(3 << 20, '\0');
  for (size_t i = 0; i < strInput.size(); ++i) strInput[i] = static_cast<char>('a' + i % 23);
  enum Change { inPlace, inPlaceTimePutBack, replacedUnderItsName };
  for (const Change change : {inPlace, inPlaceTimePutBack, replacedUnderItsName}) {
    SCOPED_TRACE(change == inPlace ? "in place" : change == inPlaceTimePutBack ? "its time put back" : "replaced");
    sink.m_shown.clear();
    meter = RecordingMeter();
    GenerationSettings s = Settings(ContentRepeatInput, 2 << 20);
    s.m_strInputFile = dir.Write("in.bin", strInput);
    bool bChanged = false;
    meter.onMessages = [&](RecordingMeter&, LONGLONG nPos) {
      if (bChanged || nPos < 500'000) return;
      bChanged = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file times' granularity
      if (change == replacedUnderItsName) {
        std::string strOther = strInput;
        strOther.replace(1'500'000, 7, "CHANGED");
        std::filesystem::rename(dir.Write("other.bin", strOther), s.m_strInputFile);
        return;
      }
      struct stat before;
      ASSERT_EQ(stat(s.m_strInputFile.c_str(), &before), 0);
      const int fd = open(s.m_strInputFile.c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, "CHANGED", 7, 1'500'000), 7);
      if (change == inPlaceTimePutBack) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
      }
      close(fd);
    };
    EXPECT_FALSE(Run(s));
    ASSERT_TRUE(bChanged);
    ASSERT_EQ(sink.m_shown.size(), 1u);
    EXPECT_NE(sink.m_shown[0].strText.find(s.m_strInputFile), std::string::npos) << "the report names the input";
    EXPECT_FALSE(OutputExists());
  }
}

// The length on disk of the output, and the bytes set aside for it.
struct OnDisk {
  long long nLength = -1;
  long long nAllocated = -1;
};

OnDisk OnDiskOf(const std::string& strPath) {
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) return {};
  return {st.st_size, static_cast<long long>(st.st_blocks) * 512};
}

bool CanReserve(const std::string& strDir) {
  const std::string strProbe = strDir + "/probe";
  const int fd = open(strProbe.c_str(), O_RDWR | O_CREAT, 0600);
  const bool bOk = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  if (fd >= 0) close(fd);
  unlink(strProbe.c_str());
  return bOk;
}

TEST_F(BuildOutputFileTest, TheLengthGrowsWithTheContentAndReachesTheSizeOnlyAtTheEnd) {
  struct Case {
    const char* pszName;
    int nMode;
    bool bRecords;
  };
  const Case cases[] = {
      {"fill", ContentFillCharacter, false},
      {"random", ContentRandom, false},
      {"repeat", ContentRepeatInput, false},
      {"fill with records", ContentFillCharacter, true},
      {"undefined with records", ContentUndefined, true},
  };
  constexpr int kSize = 3 << 20;
  const bool bReserves = CanReserve(dir.Root().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    meter = RecordingMeter();
    GenerationSettings s = Settings(c.nMode, kSize);
    s.m_strInputFile = dir.Write("in.bin", "0123456789");
    s.m_bLineBreaks = c.bRecords;
    s.m_nRecordLength = 78;
    bool bInRecords = false;
    std::vector<OnDisk> contentSteps, recordSteps;
    meter.onMessages = [&](RecordingMeter& m, LONGLONG nPos) {
      const OnDisk now = OnDiskOf(s.m_strOutputFile);
      if (m.calls.end() != std::find(m.calls.begin(), m.calls.end(), kRecordCaption)) bInRecords = true;
      (bInRecords ? recordSteps : contentSteps).push_back(now);
      if (!bInRecords) {
        EXPECT_LE(now.nLength, nPos) << "no longer than what has been laid, at " << nPos;
      }
    };
    ASSERT_TRUE(Run(s));
    EXPECT_EQ(OnDiskOf(s.m_strOutputFile).nLength, kSize);
    ASSERT_EQ(contentSteps.empty(), c.nMode == ContentUndefined);
    for (const OnDisk& step : contentSteps) {
      if (bReserves) {
        EXPECT_GE(step.nAllocated, kSize) << "the space is set aside from the start";
      }
    }
    if (c.bRecords) {
      ASSERT_FALSE(recordSteps.empty());
      for (const OnDisk& step : recordSteps) {
        EXPECT_LE(step.nLength, kSize - 65'536) << "the last block waits for the records before it";
      }
    }
  }
}

// Notes the output's length when the question after a cancel is asked.
class LengthAtQuestionSink : public ScriptedMessageSink {
 public:
  explicit LengthAtQuestionSink(std::string strPath) : m_strPath(std::move(strPath)) {}
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override {
    if (nIDPrompt == IDS_CANCELLED_DELETE) m_nLength = OnDiskOf(m_strPath).nLength;
    return ScriptedMessageSink::Show(nIDPrompt, nType, strText);
  }
  long long m_nLength = -1;

 private:
  std::string m_strPath;
};

TEST_F(BuildOutputFileTest, APartialFileIsShortWhileTheQuestionIsAskedAndFullWhenKept) {
  for (const int nMode : {ContentFillCharacter, ContentUndefined}) {
    SCOPED_TRACE(nMode);
    meter = RecordingMeter();
    LengthAtQuestionSink questionSink(dir.Path("out.bin"));
    questionSink.Answer(IDNO);
    meter.CancelAtActingStep(2);
    GenerationSettings s = CancelSettings(Settings(ContentFillCharacter, 0));
    s.m_nContentMode = nMode;
    EXPECT_FALSE(Run(s));
    EXPECT_LE(questionSink.m_nLength, 1'000'000 - 65'536) << "a kill while the user decides leaves a short file";
    EXPECT_EQ(OnDiskOf(dir.Path("out.bin")).nLength, 1'000'000) << "a kept file has its full length";
  }
}

TEST_F(BuildOutputFileTest, ACancelAskedForWhereNoStepComesIsStillACancel) {
  struct Case {
    const char* pszName;
    int nMode;
    int nSize;
    int nHeard;  // the cancel waits from the nth time the run listens outside a Step
  };
  const Case cases[] = {
      {"undefined, while the length is set", ContentUndefined, 1'000'000, 1},
      {"fill, while the space is set aside", ContentFillCharacter, 1'000'000, 1},
      {"fill too short for a Step to act, after the last write", ContentFillCharacter, 10'000, 2},
  };
  for (const int nAnswer : {IDYES, IDNO}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pszName << (nAnswer == IDYES ? ", deleted" : ", kept"));
      meter = RecordingMeter();
      sink.m_shown.clear();
      int nHeard = 0;
      meter.onHearCancel = [&](RecordingMeter& m) {
        if (++nHeard == c.nHeard) m.OnCancelButton();
      };
      sink.Answer(nAnswer);
      EXPECT_FALSE(Run(Settings(c.nMode, c.nSize)));
      EXPECT_EQ(sink.IDs(), std::vector<UINT>{IDS_CANCELLED_DELETE});
      EXPECT_EQ(OutputExists(), nAnswer == IDNO);
      if (nAnswer == IDNO) {
        EXPECT_EQ(Output().size(), static_cast<size_t>(c.nSize)) << "a kept file has its full length";
      }
    }
  }
}

}  // namespace

// What the progress meter was told when the builder called Step before every block, every copy of
// a short input and every record, and where each pass stopped: the run's calls must match it, draw
// for draw, also when Cancel is pressed at an acting Step, in either pass.
struct StepModel {
  std::vector<std::string> calls;
  LONGLONG nContentStop;  // where the content pass stopped: the size, or the piece of the cancel
  LONGLONG nRecordStop;   // the start of the first record that got nothing
};

StepModel StepsAtEveryPiece(const GenerationSettings& s, LONGLONG nCopyLength, int nCancelAt) {
  RecordingMeter model;
  if (nCancelAt > 0) model.CancelAtActingStep(nCancelAt);
  const LONGLONG nSize = s.m_nFileSize;
  model.m_nTotal = nSize;
  model.CreateProgressWindow();
  LONGLONG nContentStop = nSize, nRecordStop = nSize;
  if (s.m_nContentMode != ContentUndefined) {
    model.Start("ﾌｧｲﾙの内容を設定中です...");
    LONGLONG nPos = 0;
    while (nPos < nSize && !model.Step(nPos)) nPos += nCopyLength;
    if (nPos >= nSize) model.Finish();
    nContentStop = std::min(nPos, nSize);
  }
  if (s.m_bSequenceNumbers || s.m_bLineBreaks) {
    model.Start("連番･改行を設定中です...");
    const LONGLONG nStride = s.m_nRecordLength + (s.m_bLineBreaks ? 2 : 0);
    LONGLONG nPos = 0;
    while (nPos < nSize && !model.Step(nPos)) nPos += nStride;
    nRecordStop = std::min(nPos, nSize);
  }
  model.DestroyProgressWindow();
  return {model.calls, nContentStop, nRecordStop};
}

TEST_F(BuildOutputFileTest, StepsPercentagesAndCancelPointsAreThoseOfAStepBeforeEveryPiece) {
  struct Case {
    const char* pszName;
    int nMode;
    int nSize;
    size_t nInput;  // repeat only
    int R;          // records when not 0
    bool bBreaks;
    bool bTextOnly;
  };
  const Case cases[] = {
      {"fill", ContentFillCharacter, 3'000'001, 0, 0, false, false},
      {"random", ContentRandom, 2'500'000, 0, 0, false, false},
      {"random, text only, records of 50", ContentRandom, 2'500'000, 0, 50, true, true},
      {"repeat of 10 bytes", ContentRepeatInput, 3'000'001, 10, 0, false, false},
      {"repeat of 65,535 bytes", ContentRepeatInput, 2'000'000, 65'535, 0, false, false},
      {"repeat of 65,537 bytes", ContentRepeatInput, 2'000'000, 65'537, 0, false, false},
      {"repeat of 1,200,000 bytes", ContentRepeatInput, 3'000'000, 1'200'000, 0, false, false},
      {"fill, records of 78 with line breaks", ContentFillCharacter, 3'000'000, 0, 78, true, false},
      {"undefined, records of 1 with line breaks", ContentUndefined, 1'500'000, 0, 1, true, false},
      {"repeat of 7 bytes, numbered records of 65,537", ContentRepeatInput, 2'000'000, 7, 65'537, false, false},
  };
  for (const Case& c : cases) {
    GenerationSettings s = Settings(c.nMode, c.nSize);
    s.m_chFill = '.';
    s.m_bTextOnly = c.bTextOnly;
    std::string strInput;
    if (c.nInput > 0) {
      strInput.resize(c.nInput);
      for (size_t i = 0; i < c.nInput; ++i) strInput[i] = static_cast<char>('a' + (i + i / 26) % 26);
      s.m_strInputFile = dir.Write("in.bin", strInput);
    }
    if (c.R > 0) {
      s.m_nRecordLength = c.R;
      s.m_bLineBreaks = c.bBreaks;
      s.m_bSequenceNumbers = !c.bBreaks || c.bTextOnly;
      s.m_nSequenceLength = 6;
      s.m_nSequencePosition = c.R > 6 ? 3 : 0;
    }
    const LONGLONG nCopy = c.nInput > 0 && c.nInput <= 65'536 ? static_cast<LONGLONG>(c.nInput) : 65'536;
    // The last acting Step of each pass too: it falls in the file's last stretch, which the run
    // holds back until the end.
    const std::vector<std::string> uncancelled = StepsAtEveryPiece(s, nCopy, 0).calls;
    const auto recordStart = std::find(uncancelled.begin(), uncancelled.end(), kRecordCaption);
    const auto isActing = [](const std::string& strCall) { return strCall.rfind("messages ", 0) == 0; };
    const int nLastOfContent = static_cast<int>(std::count_if(uncancelled.begin(), recordStart, isActing));
    const int nLastOfAll = static_cast<int>(std::count_if(uncancelled.begin(), uncancelled.end(), isActing));
    for (const int nCancelAt : {0, 1, 5, 30, 60, nLastOfContent, nLastOfAll}) {
      SCOPED_TRACE(testing::Message() << c.pszName << ", cancel at acting Step " << nCancelAt);
      meter = RecordingMeter();
      if (nCancelAt > 0) meter.CancelAtActingStep(nCancelAt);
      sink.Answer(IDNO);
      Run(s, 9u);
      const StepModel model = StepsAtEveryPiece(s, nCopy, nCancelAt);
      EXPECT_EQ(meter.calls, model.calls);

      // The file kept: the content up to where its pass stopped, nothing after it, and the records
      // before the one at which the record pass stopped.
      const size_t nSize = static_cast<size_t>(c.nSize);
      std::string strContent(nSize, '\0');
      const size_t nLaid = static_cast<size_t>(model.nContentStop);
      if (c.nMode == ContentFillCharacter) strContent.replace(0, nLaid, nLaid, '.');
      if (c.nMode == ContentRandom) strContent.replace(0, nLaid, RandomStream(9, nLaid, c.bTextOnly));
      for (size_t i = 0; c.nMode == ContentRepeatInput && i < nLaid; ++i) strContent[i] = strInput[i % c.nInput];
      std::string strExpected = strContent;
      if (c.R > 0) {
        const std::string strAll = ExpectedLayout(strContent, s.m_nRecordLength, s.m_nSequencePosition,
                                                  s.m_nSequenceLength, s.m_bSequenceNumbers, s.m_bLineBreaks);
        const size_t nRecorded = static_cast<size_t>(model.nRecordStop);
        strExpected = strAll.substr(0, nRecorded) + strContent.substr(nRecorded);
      }
      const std::string strOut = Output();
      EXPECT_TRUE(strOut == strExpected)
          << "first difference at "
          << std::mismatch(strExpected.begin(), strExpected.end(), strOut.begin(), strOut.end()).first -
                 strExpected.begin();
    }
  }
}

// Another program cuts the output short, below what the run has written, while the run writes it:
// a file error, never a crash and never a file that looks complete with zeros where the cut bytes
// were.
TEST_F(BuildOutputFileTest, AnOutputCutByAnotherProgramIsAFileErrorInEitherPass) {
  struct Case {
    const char* pszName;
    int nMode;
    bool bRecords;
    bool bInRecordPass;  // where the cut comes
    int nActing;         // at which acting Step of that pass
    off_t nCutTo;        // below 0: that many bytes below the length it has then
  };
  constexpr int kSize = 12 << 20;
  const Case cases[] = {
      {"fill, emptied early in the content pass", ContentFillCharacter, false, false, 10, 0},
      {"random, cut behind the position", ContentRandom, false, false, 40, 1 << 20},
      {"fill, cut in the last stretch", ContentFillCharacter, false, false, 90, (10 << 20) + 5},
      {"records over fill, emptied", ContentFillCharacter, true, true, 2, 0},
      {"records over fill, cut ahead of the position", ContentFillCharacter, true, true, 5, 6 << 20},
      {"records over fill, cut a few bytes short", ContentFillCharacter, true, true, 150, -3},
      {"records over undefined content, cut in the middle", ContentUndefined, true, true, 10, 5 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    meter = RecordingMeter();
    sink.m_shown.clear();
    GenerationSettings s = Settings(c.nMode, kSize);
    s.m_bLineBreaks = c.bRecords;
    s.m_bSequenceNumbers = c.bRecords;
    s.m_nRecordLength = 78;
    s.m_nSequenceLength = 6;
    int nActing = 0;
    bool bCut = false;
    meter.onMessages = [&](RecordingMeter& m, LONGLONG) {
      const bool bRecordPass = m.calls.end() != std::find(m.calls.begin(), m.calls.end(), kRecordCaption);
      if (bRecordPass != c.bInRecordPass || ++nActing != c.nActing) return;
      const off_t nCutTo = c.nCutTo >= 0 ? c.nCutTo : OnDiskOf(s.m_strOutputFile).nLength + c.nCutTo;
      ASSERT_EQ(truncate(s.m_strOutputFile.c_str(), nCutTo), 0);
      bCut = true;
    };
    EXPECT_FALSE(Run(s));
    ASSERT_TRUE(bCut);
    ASSERT_EQ(sink.m_shown.size(), 1u) << "the error report only";
    EXPECT_EQ(sink.m_shown[0].nID, 0u);
    EXPECT_NE(sink.m_shown[0].strText.find("out.bin"), std::string::npos);
    EXPECT_FALSE(OutputExists()) << "the partial file is deleted";
    EXPECT_EQ(meter.calls.back(), "destroy");
  }
}

// An output the run may write but not read cannot be mapped: its records are written one piece at
// a time, with the same bytes.
TEST_F(BuildOutputFileTest, RecordsOfAnOutputThatCannotBeReadAreWrittenPieceByPiece) {
  const Layout layout{700'001, 78, 72, 6, true, true};
  GenerationSettings s = LayoutSettings(Settings(ContentFillCharacter, 0), layout, '.');
  dir.Write("out.bin", "old");
  ASSERT_EQ(chmod(s.m_strOutputFile.c_str(), 0200), 0);
  EXPECT_TRUE(HeldToPermissions([&] { return Run(s) == TRUE; }));
  ASSERT_EQ(chmod(s.m_strOutputFile.c_str(), 0600), 0);
  EXPECT_TRUE(Output() == ExpectedLayout(std::string(700'001, '.'), 78, 72, 6, true, true));
}
