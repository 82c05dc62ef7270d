// Writes the bash completion of korvane-cli from the program's own option table, so that the
// completion knows exactly the options, and the words of each, that the parser takes.
#include <cstdio>
#include <string>

#include "cli/CommandLineOption.h"

namespace {

// Adds an item to a list, with the separator after the first.
void Join(std::string& strList, const char* pszSeparator, const std::string& strItem) {
  if (!strList.empty()) strList.append(pszSeparator);
  strList.append(strItem);
}

// "-o|--output" for a case pattern.
std::string Pattern(const CommandLineOption& option) {
  std::string strPattern;
  if (option.chShort) strPattern.append("-").append(1, option.chShort).append("|");
  return strPattern.append("--").append(option.pszLong);
}

}  // namespace

int main() {
  const auto table = CommandLineOption::Table();
  std::string strFiles;
  std::string strOthers;
  std::string strWordCases;
  std::string strOptions;
  for (const CommandLineOption& option : table) {
    Join(strOptions, " ", std::string("--").append(option.pszLong));
    // An optional value is given only as --name=WORD, which the shell's words do not split.
    if (option.argument == CommandLineOption::None || option.argument == CommandLineOption::Optional) continue;
    strOptions += "=";
    std::string& strGroup = option.argument == CommandLineOption::File ? strFiles : strOthers;
    if (option.words.empty()) {
      Join(strGroup, "|", Pattern(option));
      continue;
    }
    std::string strWords;
    for (const CommandLineOption::Word& word : option.words) Join(strWords, " ", word.pszName);
    strWordCases.append("        ").append(Pattern(option)).append(")\n            COMPREPLY=($(compgen -W '");
    strWordCases.append(strWords).append("' -- \"$cur\"))\n            return\n            ;;\n");
  }
  std::printf(
      "# bash completion for korvane-cli -*- shell-script -*-\n"
      "# Made from the program's option table when it is built.\n"
      "\n"
      "_korvane_cli()\n"
      "{\n"
      "    local cur prev words cword split\n"
      "    _init_completion -s || return\n"
      "\n"
      "    case $prev in\n"
      "        %s)\n"
      "            _filedir\n"
      "            return\n"
      "            ;;\n"
      "%s"
      "        %s)\n"
      "            return\n"
      "            ;;\n"
      "    esac\n"
      "    $split && return\n"
      "\n"
      "    COMPREPLY=($(compgen -W '%s' -- \"$cur\"))\n"
      "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
      "} &&\n"
      "    complete -F _korvane_cli korvane-cli\n",
      strFiles.c_str(), strWordCases.c_str(), strOthers.c_str(), strOptions.c_str());
  return std::ferror(stdout) || std::fclose(stdout) != 0 ? 1 : 0;
}
