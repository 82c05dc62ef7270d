#pragma once

#include <span>

// One option of korvane-cli. The table of them is the one place an option is declared: the
// parser, the help text and the shell completion are all made from it.
struct CommandLineOption {
  enum Id {
    Output,
    Size,
    Mode,
    Fill,
    TextOnly,
    Input,
    Seed,
    CompressRatio,
    CompressWith,
    DedupeRatio,
    DedupeUnit,
    LineBreaks,
    SequenceNumbers,
    RecordLength,
    SequencePosition,
    SequenceLength,
    Verify,
    Overwrite,
    KeepPartial,
    Sync,
    NoCache,
    Direct,
    Quiet,
    Help,
    Version,
    Tree,
    Files,
    SizeSpread,
    Depth,
    Width,
    Jobs,
    Checksums,
    Json,
    Part,
    Progress,
    Profile,
    TotalSize,
    Scan,
    ProfileOut,
    ScanContent,
    ContentOut,
    SampleSize,
    Content,
    Sparse,
    Generation,
    Edit,
    Delete,
    Rename,
    Add,
    Changes,
    From,
  };
  enum Argument {
    None,
    Value,     // a number or a word of the option's list
    File,      // a file name: the shell completes file names after it
    Optional,  // nothing, or =WORD of the option's list (long form only: -t takes none)
  };
  // A value a word of the option's list stands for.
  struct Word {
    const char* pszName;
    int nValue;
  };

  Id id;
  const char* pszLong;  // without the leading "--"
  char chShort;         // 0: a long name only
  Argument argument;
  const char* pszValueName;          // the value's placeholder in the help text
  std::span<const Word> words;       // empty: any text, checked later
  int nImpliedMode;                  // the content mode that giving the option selects; -1 none
  const char* pszHelp;               // lines after the first start with '\n'
  const char* pszSetHelp = nullptr;  // in korvane-mpi's help, where a set makes it mean more; else pszHelp

  static std::span<const CommandLineOption> Table();
  static const CommandLineOption& Of(Id id);
  // The word of the list, or nullptr when it is none of them.
  const Word* FindWord(const char* pszName) const;
};
