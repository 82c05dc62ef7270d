#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Args = std::vector<std::string>;

// What the placement shim saw of one run.
struct Placement {
  int nStatus = -1;
  long nChecked = -1;
  long nMismatched = -1;
  long nSlow = -1;
  std::string strReport;
};

class PlacementTest : public ::testing::Test {
 protected:
  PlacementTest() {
    std::string strLong(std::size_t{1} << 20 | 16, '\0');  // read at offsets that drift with each wrap
    for (std::size_t i = 0; i < strLong.size(); ++i) strLong[i] = static_cast<char>(i * 7 + i / 251);
    dir.Write("long.bin", strLong);
    dir.Write("65537.bin", strLong.substr(0, 65537));
    dir.Write("10.bin", "0123456789");
  }

  Placement Run(Args args, Redirect redirect = {}) {
    const std::string strLog = dir.Path("placement.log");
    std::remove(strLog.c_str());
    CliProcess::Launch launch;
    launch.redirect = redirect;
    const char* pszAsan = std::getenv("ASAN_OPTIONS");
    launch.env = {{"LD_PRELOAD", KORVANE_PLACEMENT_SHIM},
                  {"KORVANE_PLACEMENT_LOG", strLog},
                  {"ASAN_OPTIONS", std::string(pszAsan ? pszAsan : "") + ":verify_asan_link_order=0"}};
    CliProcess cli(std::move(args), launch);
    Placement placement;
    placement.nStatus = cli.Finish().nStatus;
    placement.strReport = TempDir::Read(strLog);
    std::smatch match;
    if (std::regex_search(placement.strReport, match,
                          std::regex("^checked ([0-9]+) mismatched ([0-9]+) slow ([0-9]+)"))) {
      placement.nChecked = std::stol(match[1]);
      placement.nMismatched = std::stol(match[2]);
      placement.nSlow = std::stol(match[3]);
    }
    return placement;
  }

  TempDir dir;
};

// Every buffer handed to the system for a copy of a page or more lies in its page where the file
// offset lies in its own: making, verifying and streaming, for each content and input length. A
// repeated input whose place in a page drifts from copy to copy cannot be placed so without a copy
// of every byte of our own; it is only kept from the distances at which the system's copy is slow.
TEST_F(PlacementTest, EveryBufferIsPlacedAsTheFileOffset) {
  const std::string strOut = dir.Path("out.bin");
  const std::string strSize = "9437201";  // 9 MiB + 17: the last piece is cut
  const struct {
    const char* pszName;
    Args content;
    bool bDrifts;
  } cases[] = {
      {"fill", {"-m", "fill", "--fill", "space"}, false},
      {"random", {"-m", "random", "--seed", "3"}, false},
      {"text only", {"-m", "random", "--text-only", "--seed", "3"}, false},
      {"repeat of 10 bytes", {"-m", "repeat", "-i", dir.Path("10.bin")}, false},
      {"repeat of 65,537 bytes", {"-m", "repeat", "-i", dir.Path("65537.bin")}, true},
      {"repeat of 1 MiB + 16 bytes", {"-m", "repeat", "-i", dir.Path("long.bin")}, true},
      {"records every 78",
       {"-m", "fill", "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"},
       false},
  };
  const auto expectPlaced = [](const Placement& placement, bool bDrifts) {
    EXPECT_EQ(placement.nSlow, 0) << placement.strReport;
    if (!bDrifts) {
      EXPECT_EQ(placement.nMismatched, 0) << placement.strReport;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Args make = {"-o", strOut, "-s", strSize, "-y", "-q"};
    make.insert(make.end(), c.content.begin(), c.content.end());
    const Placement made = Run(make);
    ASSERT_EQ(made.nStatus, 0) << made.strReport;
    EXPECT_GT(made.nChecked, 0) << "the shim saw the writes";
    expectPlaced(made, c.bDrifts);

    Args verify = {"--verify", "-o", strOut, "-s", strSize, "-q"};
    verify.insert(verify.end(), c.content.begin(), c.content.end());
    const Placement verified = Run(verify);
    EXPECT_EQ(verified.nStatus, 0);
    EXPECT_GT(verified.nChecked, 0) << "the shim saw the reads";
    expectPlaced(verified, c.bDrifts);

    Args fromInput = {"--verify", "-o", "-", "-s", strSize, "-q"};
    fromInput.insert(fromInput.end(), c.content.begin(), c.content.end());
    const Placement read = Run(fromInput, Redirect{.pszStdin = strOut.c_str()});
    EXPECT_EQ(read.nStatus, 0);
    expectPlaced(read, c.bDrifts);

    const std::string strStream = dir.Write("stream.bin", "");
    Args stream = {"-o", "-", "-s", strSize, "-q"};
    stream.insert(stream.end(), c.content.begin(), c.content.end());
    const Placement streamed = Run(stream, Redirect{.pszStdout = strStream.c_str()});
    EXPECT_EQ(streamed.nStatus, 0);
    EXPECT_GT(streamed.nChecked, 0) << "the shim saw the writes to standard output";
    expectPlaced(streamed, c.bDrifts);
    EXPECT_EQ(TempDir::Read(strStream), TempDir::Read(strOut)) << "the stream is the file";
  }
}

}  // namespace
