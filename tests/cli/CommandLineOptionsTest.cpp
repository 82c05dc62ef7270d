#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char kTry[] = "Try 'korvane-cli --help' for more information.\n";

class CommandLineOptionsTest : public ::testing::Test {
 protected:
  std::string Out() const { return dir.Path("out.bin"); }
  TempDir dir;
};

// Every way of writing an option reaches the same setting, seen in the file it makes.
TEST_F(CommandLineOptionsTest, EachFormOfEachOptionWritesTheSameFile) {
  const std::string o = Out();
  const std::string in = dir.Write("in.bin", "ab");
  struct Case {
    std::vector<std::string> args;
    std::string strContent;
  };
  const std::string strRecords = " 01\r\n 02\r\n 03\r\n";  // records of 3, a 2-digit number at 1
  const Case cases[] = {
      {{"-o", o, "-s", "3", "-f", "zero"}, "000"},
      {{"-o" + o, "-s3", "-fzero"}, "000"},
      {{"--output", o, "--size", "3", "--fill", "zero"}, "000"},
      {{"--output=" + o, "--size=3", "--fill=zero"}, "000"},
      // --size and --fill are also the start of --size-spread and --files: only they themselves.
      {{"--out", o, "--size", "3", "--fill", "zero"}, "000"},
      {{"--outp=" + o, "--size=3", "--fill=zero"}, "000"},
      {{"-o", o, "-s", "3", "-m", "fill", "-f", "space"}, "   "},
      {{"-o", o, "-s", "3", "-mfill", "-fspace"}, "   "},
      {{"-o", o, "-s", "3", "--mode", "fill", "--fill", "space"}, "   "},
      {{"-o", o, "-s", "3", "--mode=fill"}, std::string(3, '\0')},
      {{"-o", o, "-s", "3", "--mo", "fill", "--fill=nul"}, std::string(3, '\0')},
      {{"-o", o, "-s", "5", "-i", in}, "ababa"},
      {{"-o", o, "-s", "5", "-i" + in}, "ababa"},
      {{"-o", o, "-s", "5", "--input", in, "--mode", "repeat"}, "ababa"},
      {{"-o", o, "-s", "5", "--input=" + in}, "ababa"},
      {{"-o", o, "-s", "5", "--in", in}, "ababa"},
      {{"-o", o, "-s", "15", "-f", "space", "--line-breaks", "--sequence-numbers", "--record-length", "3",
        "--sequence-position", "1", "--sequence-length", "2"},
       strRecords},
      {{"-o", o, "-s", "15", "-f", "space", "--line-breaks", "--sequence-numbers", "--record-length=3",
        "--sequence-position=1", "--sequence-length=2"},
       strRecords},
      {{"-o", o, "-s", "15", "-f", "space", "--line", "--sequence-n", "--rec", "3", "--sequence-p", "1",
        "--sequence-l=2"},
       strRecords},
      {{"-o", o, "-s", "3", "-f", "zero", "--"}, "000"},
  };
  for (const Case& c : cases) {
    std::string strTrace;
    for (const std::string& arg : c.args) strTrace += arg + " ";
    SCOPED_TRACE(strTrace);
    std::filesystem::remove(o);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(TempDir::Read(o), c.strContent);
  }
}

TEST_F(CommandLineOptionsTest, SeedAndTextOnlyInEveryFormImplyRandom) {
  const std::string o = Out();
  ASSERT_EQ(RunCli({"-o", o, "-s", "4096", "--seed", "5", "-t"}).nStatus, 0);
  const std::string strFirst = TempDir::Read(o);
  for (const char ch : strFirst) {
    const unsigned char u = static_cast<unsigned char>(ch);
    ASSERT_TRUE((u >= 0x20 && u <= 0x7E) || (u >= 0xA1 && u <= 0xDF)) << "byte " << int(u);
  }
  const std::vector<std::vector<std::string>> forms = {
      {"--seed=5", "--text-only"},
      {"--see", "5", "--text"},
      {"--seed", "5", "--mode", "random", "--te"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form[0]);
    std::vector<std::string> args = {"-o", o, "-s", "4096", "-y"};
    args.insert(args.end(), form.begin(), form.end());
    ASSERT_EQ(RunCli(args).nStatus, 0);
    EXPECT_TRUE(TempDir::Read(o) == strFirst) << "the same seed makes the same file";
  }
}

// -t alone keeps the single-byte text files were made with; =ascii is text a UTF-8 reader takes.
TEST_F(CommandLineOptionsTest, TextOnlyAsciiIsPrintableAsciiInLinesAndOnlyTheLongFormTakesAWord) {
  const std::string o = Out();
  ASSERT_EQ(RunCli({"-o", o, "-s", "65536", "--seed", "5", "--text-only=ascii"}).nStatus, 0);
  const std::string strAscii = TempDir::Read(o);
  size_t nLineEnds = 0;
  for (const char ch : strAscii) {
    const unsigned char u = static_cast<unsigned char>(ch);
    ASSERT_TRUE((u >= 0x20 && u <= 0x7E) || u == '\n') << "byte " << int(u);
    nLineEnds += u == '\n';
  }
  EXPECT_GT(nLineEnds, 65536u / 113);
  ASSERT_EQ(RunCli({"-o", o, "-s", "65536", "--seed", "5", "-y", "--te=ascii"}).nStatus, 0);
  EXPECT_TRUE(TempDir::Read(o) == strAscii);
  ASSERT_EQ(RunCli({"-o", o, "-s", "65536", "--seed", "5", "-y", "-t"}).nStatus, 0);
  EXPECT_FALSE(TempDir::Read(o) == strAscii) << "-t alone is the single-byte text";
  const Outcome bad = RunCli({"-o", o, "-s", "1", "--text-only=utf8"});
  EXPECT_EQ(bad.nStatus, 64);
  EXPECT_NE(bad.strErr.find("unknown text-only 'utf8' (ascii)"), std::string::npos) << bad.strErr;
  const Outcome shaped = RunCli({"-o", o, "-s", "1", "--text-only=ascii", "--compress-ratio", "2"});
  EXPECT_EQ(shaped.nStatus, 64);
  EXPECT_NE(shaped.strErr.find("--compress-ratio cannot be used with --text-only"), std::string::npos) << shaped.strErr;
}

TEST_F(CommandLineOptionsTest, FlagsInEveryForm) {
  const std::string o = Out();
  for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
           {"-y", "-q"}, {"-yq"}, {"-qy"}, {"--overwrite", "--quiet"}, {"--ov", "--qu"}}) {
    SCOPED_TRACE(flags[0]);
    dir.Write("out.bin", "old content");
    std::vector<std::string> args = {"-o", o, "-s", "2", "-f", "zero"};
    args.insert(args.end(), flags.begin(), flags.end());
    const Outcome outcome = RunCli(args);
    EXPECT_EQ(outcome.nStatus, 0);
    EXPECT_EQ(outcome.strErr, "") << "quiet";
    EXPECT_EQ(TempDir::Read(o), "00") << "overwritten";
  }
}

TEST_F(CommandLineOptionsTest, BadUsageIsOneLineAndExit64) {
  const std::string o = Out();
  struct Case {
    std::vector<std::string> args;
    std::string strLine;
  };
  const Case cases[] = {
      {{}, "missing --output"},
      {{"-s", "1"}, "missing --output"},
      {{"-o", o}, "missing --size"},
      {{"-o", o, "--size"}, "--size needs a value"},
      {{"-o", o, "-s"}, "-s (--size) needs a value"},
      {{"-o", o, "-ts"}, "-s (--size) needs a value"},
      {{"-s", "1", "--out"}, "--output needs a value"},
      {{"-o", o, "-s", "1", "--bogus"}, "unknown option '--bogus'"},
      {{"-o", o, "-s", "1", "--bogus=1"}, "unknown option '--bogus'"},
      {{"-o", o, "-s", "1", "-x"}, "unknown option '-x'"},
      {{"-o", o, "-s", "1", "-tx"}, "unknown option '-x'"},
      {{"-o", o, "-s", "1", "--se", "1"},
       "option '--se' is ambiguous: --seed --sequence-numbers --sequence-position --sequence-length"},
      {{"-o", o, "--si", "1"}, "option '--si' is ambiguous: --size --size-spread"},
      {{"-o", o, "-s", "1", "--quiet=yes"}, "--quiet takes no value"},
      {{"-o", o, "-s", "1", "--q=yes"}, "--quiet takes no value"},
      {{"-o", o, "-s", "1", "extra"}, "unexpected argument 'extra'"},
      {{"-o", o, "-s", "1", "--", "-q"}, "unexpected argument '-q'"},
      {{"-o", o, "-s", "1", "-m", "zeros"}, "unknown mode 'zeros' (undefined, fill, random, repeat)"},
      {{"-o", o, "-s", "1", "--fill=one"}, "unknown fill 'one' (nul, space, zero)"},
      {{"-o", o, "-s", "1", "--seed", "-1"}, "--seed takes a number from 0 to 4294967295, not '-1'"},
      {{"-o", o, "-s", "1", "--seed", "4294967296"}, "--seed takes a number from 0 to 4294967295, not '4294967296'"},
      {{"-o", o, "-s", "1", "-f", "zero", "-m", "random"}, "--fill cannot be used with --mode random"},
      {{"-o", o, "-s", "1", "-m", "undefined", "-f", "zero"}, "--fill cannot be used with --mode undefined"},
      {{"-o", o, "-s", "1", "-i", o, "-m", "fill"}, "--input cannot be used with --mode fill"},
      {{"-o", o, "-s", "1", "-t", "-m", "repeat"}, "--text-only cannot be used with --mode repeat"},
      {{"-o", o, "-s", "1", "--seed", "1", "-m", "fill"}, "--seed cannot be used with --mode fill"},
      {{"-o", o, "-s", "1", "-f", "zero", "-i", o}, "--input cannot be used with --fill"},
      {{"-o", o, "-s", "1", "-t", "-f", "zero"}, "--fill cannot be used with --text-only"},
      {{"-o", o, "-s", "1", "-o", "other"}, "--output is given twice with different values ('" + o + "', 'other')"},
      {{"-o", o, "-s", "1", "--size=2"}, "--size is given twice with different values ('1', '2')"},
      {{"-o", o, "-s", "1", "-m", "fill", "--mode=random"},
       "--mode is given twice with different values ('fill', 'random')"},
      // Words are quoted as a shell would take them back: the message stays one line.
      {{"-o", o, "-s", "1", "1\n2"}, "unexpected argument '1'$'\\n''2'"},
      {{"-o", o, "-s", "1", "\x1b[2J\r\n"}, "unexpected argument $'\\033''[2J'$'\\r\\n'"},
      {{"-o", o, "-s", "1", "it's"}, "unexpected argument 'it'\\''s'"},
      {{"-o", o, "-s", "1", ""}, "unexpected argument ''"},
      {{"-o", o, "-s", "1", "--bo\tgus=1"}, "unknown option '--bo'$'\\t''gus'"},
      {{"-o", o, "-s", "1", "-\x7f"}, "unknown option '-'$'\\177'"},
      {{"-o", o, "-s", "1", "-m", "fill\n"}, "unknown mode 'fill'$'\\n' (undefined, fill, random, repeat)"},
      {{"-o", o, "-s", "1", "--seed", "1\n"}, "--seed takes a number from 0 to 4294967295, not '1'$'\\n'"},
      {{"-o", o, "-s", "1", "-s", "1\n"}, "--size is given twice with different values ('1', '1'$'\\n')"},
      {{"-o", o, "-s", "1", "--se\n"}, "unknown option '--se'$'\\n'"},
      {{"-o", o, "-s", "1", "--direct", "--no-cache"},
       "--no-cache cannot be used with --direct: direct transfers leave nothing in the page cache"},
      {{"-o", "-", "-s", "1", "--no-cache"},
       "--no-cache cannot be used with --output -: standard output is not a file of its own"},
      {{"--verify", "-o", "-", "-s", "1", "--direct"},
       "--direct cannot be used with --output -: standard input is not a file of its own"},
      // Options that would do nothing in a run that writes no file.
      {{"--verify", "-o", o, "-s", "1", "--overwrite"},
       "--overwrite cannot be used with --verify: the run writes no file"},
      {{"--verify", "-o", o, "-s", "1", "-q", "--keep-partial"},
       "--keep-partial cannot be used with --verify: the run writes no file"},
      {{"--sync", "--verify", "-o", "-", "-s", "1", "-y"},
       "--sync cannot be used with --verify: the run writes no file"},
      {{"-o", "-", "-s", "1", "-y"}, "--overwrite cannot be used with --output -: the run writes no file"},
      {{"-o", "-", "-s", "1", "--keep"}, "--keep-partial cannot be used with --output -: the run writes no file"},
      {{"-o", "-", "-s", "1", "-f", "zero", "--sync"}, "--sync cannot be used with --output -: the run writes no file"},
      {{"-o", o, "-s", "1", "--compress-ratio", "0.99"},
       "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not '0.99'"},
      {{"-o", o, "-s", "1", "--compress-ratio=3:1"},
       "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not '3:1'"},
      {{"-o", o, "-s", "1", "--compress-ratio", "2."},
       "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not '2.'"},
      {{"-o", o, "-s", "1", "--compress-ratio", "101"},
       "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not '101'"},
      {{"-o", o, "-s", "1", "--compress-ratio", "2\n"},
       "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not '2'$'\\n'"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "-2"},
       "--dedupe-ratio takes a decimal from 1 to 1000000 (such as 2 or 1.5), not '-2'"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "nan"},
       "--dedupe-ratio takes a decimal from 1 to 1000000 (such as 2 or 1.5), not 'nan'"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "2", "--dedupe-unit", "3000"},
       "--dedupe-unit takes a power of two from 512 to 1M (such as 512, 4K or 64K), not '3000'"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "2", "--dedupe-unit", "256"},
       "--dedupe-unit takes a power of two from 512 to 1M (such as 512, 4K or 64K), not '256'"},
      {{"-o", o, "-s", "64M", "--compress-ratio", "100", "--dedupe-ratio", "2", "--dedupe-unit", "512"},
       "--compress-ratio 100 leaves 1 random byte in each block of --dedupe-unit 512, too few to keep the blocks "
       "distinct (8 at least): a --dedupe-unit of 4K or more, or a --compress-ratio of at most 44.5 at this unit"},
      {{"-o", o, "-s", "1", "--compress-ratio", "70", "--dedupe-ratio", "1", "--dedupe-unit", "1K"},
       "--compress-ratio 70 leaves 7 random bytes in each block of --dedupe-unit 1K, too few to keep the blocks "
       "distinct (8 at least): a --dedupe-unit of 2K or more, or a --compress-ratio of at most 66.0 at this unit"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "2", "--dedupe-unit", "2M"},
       "--dedupe-unit takes a power of two from 512 to 1M (such as 512, 4K or 64K), not '2M'"},
      {{"-o", o, "-s", "1", "--dedupe-ratio", "2", "--dedupe-unit", "4KiB"},
       "--dedupe-unit takes a power of two from 512 to 1M (such as 512, 4K or 64K), not '4KiB'"},
      {{"-o", o, "-s", "1", "--compress-with", "ones", "--compress-ratio", "2"},
       "unknown compress-with 'ones' (copies, zeros)"},
      {{"-o", o, "-s", "1", "--compress-ratio", "2", "-m", "fill"}, "--compress-ratio cannot be used with --mode fill"},
      {{"-o", o, "-s", "1", "-i", o, "--dedupe-ratio", "2"}, "--dedupe-ratio cannot be used with --input"},
      {{"-o", o, "-s", "1", "--compress-ratio", "2", "-t"}, "--compress-ratio cannot be used with --text-only"},
      {{"-o", o, "-s", "1", "--compress-with", "zeros"}, "--compress-with needs --compress-ratio"},
      {{"-o", o, "-s", "1", "--dedupe-unit", "64K", "--compress-ratio", "2"}, "--dedupe-unit needs --dedupe-ratio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strLine);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, 64);
    EXPECT_EQ(outcome.strErr, "korvane-cli: " + c.strLine + "\n" + kTry);
    EXPECT_EQ(outcome.strOut, "");
    EXPECT_FALSE(std::filesystem::exists(o)) << "nothing touches the disk";
  }
}

TEST_F(CommandLineOptionsTest, RepeatingAnOptionWithTheSameValueIsAccepted) {
  const Outcome outcome = RunCli(
      {"-o", Out(), "--output=" + Out(), "-s", "2", "-s2", "-f", "zero", "-fzero", "-m", "fill", "-q", "--quiet"});
  EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
  EXPECT_EQ(TempDir::Read(Out()), "00");
}

TEST_F(CommandLineOptionsTest, HelpGoesToStandardOutput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"--help", "--bogus-after-help-is-never-read"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome outcome = RunCli(args);
    EXPECT_EQ(outcome.nStatus, 0);
    EXPECT_EQ(outcome.strErr, "");
    EXPECT_EQ(outcome.strOut.rfind("Usage: korvane-cli -o FILE -s SIZE [OPTION]...\n", 0), 0u) << outcome.strOut;
    for (const char* pszOption : {"-o, --output=FILE", "-s, --size=SIZE", "-m, --mode=MODE", "-f, --fill=BYTE",
                                  "-i, --input=FILE", "-t, --text-only", "-y, --overwrite", "-q, --quiet", "-h, --help",
                                  "-V, --version", "    --seed=N", "    --keep-partial"}) {
      EXPECT_NE(outcome.strOut.find(pszOption), std::string::npos) << pszOption;
    }
  }
}

TEST_F(CommandLineOptionsTest, VersionNamesTheProgramAndItsLicence) {
  for (const char* pszForm : {"-V", "--version", "--vers"}) {
    SCOPED_TRACE(pszForm);
    const Outcome outcome = RunCli({pszForm});
    EXPECT_EQ(outcome.nStatus, 0);
    EXPECT_EQ(outcome.strErr, "");
    const std::string strFirst = outcome.strOut.substr(0, outcome.strOut.find('\n') + 1);
    EXPECT_EQ(strFirst, "korvane-cli (Korvane) " KORVANE_VERSION "\n") << "the version the build declares";
    const std::string strLicence = outcome.strOut.substr(strFirst.size());
    EXPECT_EQ(std::count(strLicence.begin(), strLicence.end(), '\n'), 1) << "one line of licence";
    EXPECT_NE(strLicence.find("MIT"), std::string::npos);
    EXPECT_NE(strLicence.find("The Korvane developers"), std::string::npos);
  }
}

// A redirection that cannot take the text must not look like success.
TEST_F(CommandLineOptionsTest, UnwritableStandardStreamsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    Redirect redirect;
    int nStatus;
    const char* pszErr;  // how standard error begins; nullptr: it is the full device
  };
  const std::string o = Out();
  const Case cases[] = {
      {{"--help"}, {"/dev/full", nullptr}, 2, "korvane-cli: write error on standard output: No space left on device\n"},
      {{"--version"},
       {"/dev/full", nullptr},
       2,
       "korvane-cli: write error on standard output: No space left on device\n"},
      {{"-o", o, "-s", "1"}, {"/dev/full", nullptr}, 0, "ﾌｧｲﾙを生成しました｡ 1 bytes, undefined, "},
      {{"-o", o, "-s", "1", "-y"}, {nullptr, "/dev/full"}, 2, nullptr},
      {{"-o", o, "-s", "1", "-y", "-q"}, {nullptr, "/dev/full"}, 0, nullptr},
      {{"--help"}, {nullptr, "/dev/full"}, 0, nullptr},
      {{"--bogus"}, {nullptr, "/dev/full"}, 64, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.redirect.pszStdout ? "stdout" : "stderr"));
    const Outcome outcome = RunCli(c.args, c.redirect);
    EXPECT_EQ(outcome.nStatus, c.nStatus);
    if (c.pszErr) {
      EXPECT_EQ(outcome.strErr.substr(0, std::strlen(c.pszErr)), c.pszErr);
    }
  }
}

}  // namespace
