#include "cli/CommandLineOption.h"

#include <cassert>
#include <cstring>

#include "engine/ContentMode.h"

namespace {

constexpr CommandLineOption::Word kModes[] = {
    {"undefined", ContentUndefined},
    {"fill", ContentFillCharacter},
    {"random", ContentRandom},
    {"repeat", ContentRepeatInput},
};

constexpr CommandLineOption::Word kTextKinds[] = {{"ascii", 1}};

constexpr CommandLineOption::Word kCompressWith[] = {{"copies", 0}, {"zeros", 1}};

constexpr CommandLineOption::Word kFills[] = {{"nul", 0x00}, {"space", 0x20}, {"zero", 0x30}};

constexpr CommandLineOption::Word kSpreads[] = {{"log", 0}, {"uniform", 1}};

using O = CommandLineOption;

constexpr CommandLineOption kOptions[] = {
    {O::Output, "output", 'o', O::File, "FILE", {}, -1, "the file to write; - for standard output"},
    {O::Size,
     "size",
     's',
     O::Value,
     "SIZE",
     {},
     -1,
     "its length: bytes, or a number with K, M, G, T, P, E or KiB, MiB, ...\n"
     "(1,024-based), KB, MB, ... (1,000-based); from 1 to what the file\n"
     "system holds (at most 8 EiB - 1)",
     "each file's length: one SIZE, or MIN-MAX drawn per file from the seed;\n"
     "bytes, or a number with K, M, G, T, P, E or KiB, MiB, ... (1,024-based),\n"
     "KB, MB, ... (1,000-based)"},
    {O::Mode, "mode", 'm', O::Value, "MODE", kModes, -1,
     "the content: undefined (only the length is set; the default),\n"
     "fill (one byte everywhere), random (pseudo-random bytes),\n"
     "repeat (the --input file end to end)"},
    {O::Fill, "fill", 'f', O::Value, "BYTE", kFills, ContentFillCharacter,
     "the byte of fill mode: nul (the default), space, zero (the digit 0)"},
    {O::TextOnly, "text-only", 't', O::Optional, "ascii", kTextKinds, ContentRandom,
     "random bytes only from 0x20-0x7E and 0xA1-0xDF; =ascii: printable\n"
     "ASCII (0x20-0x7E) in lines of 16 to 112 characters ended by LF"},
    {O::Input, "input", 'i', O::File, "FILE", {}, ContentRepeatInput, "the file that repeat mode repeats"},
    {O::Seed,
     "seed",
     0,
     O::Value,
     "N",
     {},
     ContentRandom,
     "seed of random content (0 to 4294967295) instead of the time,\nto make the same file again"},
    {O::CompressRatio,
     "compress-ratio",
     0,
     O::Value,
     "RATIO",
     {},
     ContentRandom,
     "random content that compresses about RATIO:1 (a decimal, 1 to 100),\n"
     "every 4 KiB block alike, with zstd, xz, gzip or lz4 (not bzip2)"},
    {O::CompressWith, "compress-with", 0, O::Value, "WHAT", kCompressWith, ContentRandom,
     "what makes it compress: copies of its own bytes (the default),\n"
     "or zeros (runs shorter than 512 bytes, for zero-run encoders)"},
    {O::DedupeRatio,
     "dedupe-ratio",
     0,
     O::Value,
     "RATIO",
     {},
     ContentRandom,
     "random content of which about 1 in RATIO --dedupe-unit blocks\n"
     "is distinct, the others repeats of earlier ones (a decimal >= 1)"},
    {O::DedupeUnit,
     "dedupe-unit",
     0,
     O::Value,
     "UNIT",
     {},
     ContentRandom,
     "the aligned block of --dedupe-ratio: a power of two from 512\nto 1M (default 4K)"},
    {O::Sparse,
     "sparse",
     0,
     O::Value,
     "P%",
     {},
     -1,
     "holes at P per cent (0 to 100) of the file's whole 4 KiB blocks, in\n"
     "ranges placed from --seed; they read as zeros whatever the content"},
    {O::LineBreaks, "line-breaks", 0, O::None, nullptr, {}, -1, "CR LF at the end of each record"},
    {O::SequenceNumbers,
     "sequence-numbers",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "a zero-padded number in each record: 1, 2, ...,\nwrapping to 0 after all nines"},
    {O::RecordLength, "record-length", 0, O::Value, "R", {}, -1, "bytes of a record before its CR LF (default 1)"},
    {O::SequencePosition,
     "sequence-position",
     0,
     O::Value,
     "P",
     {},
     -1,
     "offset of the number in its record (default 0)"},
    {O::SequenceLength, "sequence-length", 0, O::Value, "D", {}, -1, "digits of the number (default 1)"},
    {O::Verify,
     "verify",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "read FILE (- for standard input) and compare it with what the\n"
     "other options write, writing nothing; random content needs --seed",
     "check every file of the set in DIR against its manifest, writing nothing"},
    {O::Overwrite, "overwrite", 'y', O::None, nullptr, {}, -1, "replace an existing FILE without asking"},
    {O::KeepPartial,
     "keep-partial",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "keep the partial file after Ctrl+C when there is no terminal to ask",
     "after a cancel keep the set's complete files (with no manifest)"},
    {O::Sync, "sync", 0, O::None, nullptr, {}, -1, "report success only once the file is on the disk (slower)"},
    {O::NoCache,
     "no-cache",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "write FILE (or read it, with --verify) without leaving it in the\n"
     "page cache: for files larger than memory, at the disk's speed",
     "write the files (or read them, with --verify) without leaving them\n"
     "in the page cache: at the disk's speed"},
    {O::Direct,
     "direct",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "bypass the page cache (O_DIRECT); refused where the file system\n"
     "cannot, with --no-cache as the alternative"},
    {O::Quiet, "quiet", 'q', O::None, nullptr, {}, -1, "no progress line, no success message"},
    {O::Tree,
     "tree",
     0,
     O::File,
     "DIR",
     {},
     -1,
     "make a set of --files files in the new or empty folder DIR, with\n"
     "its manifest korvane-set.tsv; with --verify, check the set in DIR"},
    {O::Files, "files", 0, O::Value, "N", {}, -1, "how many files the set has (with --tree)"},
    {O::SizeSpread, "size-spread", 0, O::Value, "SPREAD", kSpreads, -1,
     "how a --size MIN-MAX range is drawn per file: log (the default)\nor uniform"},
    {O::Depth, "depth", 0, O::Value, "D", {}, -1, "levels of folders below DIR (default 0)"},
    {O::Width, "width", 0, O::Value, "W", {}, -1, "folders in each folder (default 10)"},
    {O::Jobs, "jobs", 'j', O::Value, "J", {}, -1, "files made or checked at a time (default: the processors)"},
    {O::Checksums, "checksums", 0, O::None, nullptr, {}, -1, "also write DIR/SHA256SUMS, for sha256sum -c"},
    {O::Json,
     "json",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "the outcome as one JSON object on standard output instead of\nthe text lines"},
    {O::Part,
     "part",
     0,
     O::Value,
     "K/N",
     {},
     -1,
     "make or check only part K of N of the set (--tree): the N parts,\n"
     "made at the same time or not, make the set of one run"},
    {O::Progress,
     "progress",
     0,
     O::None,
     nullptr,
     {},
     -1,
     "the set's progress line also when standard error is no terminal\n"
     "(korvane-mpi under mpirun, whose ranks write to a pipe)"},
    {O::Profile,
     "profile",
     0,
     O::File,
     "NAME|FILE",
     {},
     -1,
     "draw the set's sizes, folders and names from a profile instead of\n"
     "--size, --depth and --width: a built-in (fast07) or a --scan's file"},
    {O::TotalSize,
     "total-size",
     0,
     O::Value,
     "SIZE",
     {},
     -1,
     "with --profile, instead of --files: as many files as SIZE divided by\n"
     "the profile's mean size (the set's total then comes near SIZE)"},
    {O::Scan,
     "scan",
     0,
     O::File,
     "PATH",
     {},
     -1,
     "measure the tree at PATH from its metadata (no content read, no link\n"
     "followed, nothing written there) and write its profile to --profile-out"},
    {O::ProfileOut, "profile-out", 0, O::File, "FILE", {}, -1, "the file --scan writes the profile to (outside PATH)"},
    {O::ScanContent,
     "scan-content",
     0,
     O::File,
     "PATH",
     {},
     -1,
     "measure what makes compressors differ on the sample at PATH (a file, or\n"
     "the plain files below a folder; read, never written) and write its\n"
     "content profile to --content-out"},
    {O::ContentOut,
     "content-out",
     0,
     O::File,
     "FILE",
     {},
     -1,
     "the file --scan-content writes the content profile to (outside PATH)"},
    {O::SampleSize,
     "sample-size",
     0,
     O::Value,
     "SIZE",
     {},
     -1,
     "what --scan-content reads at most, in 1 MiB pieces spread over\nthe sample (default 256M)"},
    {O::Content,
     "content",
     0,
     O::File,
     "FILE",
     {},
     ContentRandom,
     "random content whose 4 KiB blocks are drawn from the content\nprofile FILE that --scan-content made"},
    {O::Generation,
     "generation",
     0,
     O::Value,
     "G",
     {},
     -1,
     "with --tree, make generation G of the set (default 0: the set as first\n"
     "made); with --verify, check that DIR holds generation G"},
    {O::Edit, "edit", 0, O::Value, "P%", {}, -1, "files modified from one generation to the next (default 5%)"},
    {O::Delete, "delete", 0, O::Value, "P%", {}, -1, "files deleted from one generation to the next (default 1%)"},
    {O::Rename, "rename", 0, O::Value, "P%", {}, -1, "files moved to another folder and name (default 1%)"},
    {O::Add,
     "add",
     0,
     O::Value,
     "P%",
     {},
     -1,
     "files added at each generation, of the first generation's (default 2%)"},
    {O::Changes,
     "changes",
     0,
     O::File,
     "DIR",
     {},
     -1,
     "list every difference of the set in DIR between generations --from\n"
     "and --generation, from its manifest alone (no file is read)"},
    {O::From, "from", 0, O::Value, "G", {}, -1, "the generation --changes starts from"},
    {O::Help, "help", 'h', O::None, nullptr, {}, -1, "show this help and exit"},
    {O::Version, "version", 'V', O::None, nullptr, {}, -1, "show the version and exit"},
};

}  // namespace

std::span<const CommandLineOption> CommandLineOption::Table() { return kOptions; }

const CommandLineOption& CommandLineOption::Of(Id id) {
  for (const CommandLineOption& option : kOptions) {
    if (option.id == id) return option;
  }
  assert(false && "every Id has its row");
  return kOptions[0];
}

const CommandLineOption::Word* CommandLineOption::FindWord(const char* pszName) const {
  for (const Word& word : words) {
    if (std::strcmp(word.pszName, pszName) == 0) return &word;
  }
  return nullptr;
}
