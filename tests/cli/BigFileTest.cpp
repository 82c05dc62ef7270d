#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// Apart from the other command-line tests, labelled "big": 5 GiB go through the page cache twice
// (some seconds), and the folder with the file is removed afterwards, also after a failure.
namespace {

TEST(BigFile, FiveGibibytesWithRecordsAreMadeAndVerified) {
  const TempDir dir;
  const std::string strOut = dir.Path("big.bin");
  const std::vector<std::string> content = {"-o",
                                            strOut,
                                            "-s",
                                            "5G",
                                            "-m",
                                            "fill",
                                            "--fill",
                                            "space",
                                            "--line-breaks",
                                            "--sequence-numbers",
                                            "--record-length",
                                            "1000",
                                            "--sequence-position",
                                            "10",
                                            "--sequence-length",
                                            "3"};
  std::vector<std::string> verify = content;
  verify.insert(verify.begin(), "--verify");

  const Outcome made = RunCli(content);
  ASSERT_EQ(made.nStatus, 0) << made.strErr;
  ASSERT_EQ(std::filesystem::file_size(strOut), 5ull << 30);
  Outcome verified = RunCli(verify);
  EXPECT_EQ(verified.nStatus, 0) << verified.strErr;

  // A byte past 4 GiB, in record 4,990,020: the middle digit of its number 020.
  constexpr long long kChanged = 4'990'019LL * 1002 + 11;
  {
    std::fstream file(strOut, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kChanged);
    file.put('7');
  }
  verified = RunCli(verify);
  EXPECT_EQ(verified.nStatus, 4);
  EXPECT_EQ(verified.strErr, "korvane-cli: " + strOut + " differs at offset " + std::to_string(kChanged) +
                                 " (record 4990020, offset 11 in it): expected 0x32 '2', found 0x37 '7'\n");
}

}  // namespace
