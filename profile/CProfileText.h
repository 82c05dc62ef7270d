#pragma once

#include <string>
#include <string_view>

#include "profile/CProfile.h"

// A profile as a plain text file that a person can read, edit and share, one fact a line:
//
//   korvane-profile 1
//   # a comment
//   name usr
//   source a scan of /usr
//   count files 1234                     (also folders, bytes, empty-files, empty-folders,
//                                          symlinks, hard-links, sparse-files, other, unreadable)
//   size 4096 5120 17                    files of 4096 to 5119 bytes (a size bin: its low, end, count)
//   files-per-folder 3 40                40 folders hold 3 files each
//   subfolders-per-folder 0 30
//   folder-depth 1 12                    12 folders one level below the tree's own (which is 0)
//   depth 2 300                          300 files in a folder one level below (1: in the tree's own)
//   name-length 12 80
//   extension txt 50 123456              50 files named *.txt, of 123456 bytes in all
//
// Fields are separated by spaces or tabs; "source" takes the rest of its line. A file someone
// else wrote is outside input: Read checks every field and the whole against what a profile can
// hold and refuses, naming the line, what does not.
class CProfileText {
 public:
  static constexpr size_t kLargestFile = 4 << 20;

  static std::string Write(const CProfile& profile);
  // FALSE with strError ("line N: why") when the text is not a profile that can be drawn from.
  static bool Read(std::string_view text, CProfile& profile, std::string& strError);
  // Whether a name can be an extension of a profile (kNone and kOther aside).
  static bool IsExtensionName(std::string_view name);
};
