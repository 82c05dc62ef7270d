#pragma once

#include <functional>

// The language the programs speak. Original: the texts as they are written in the program (the
// original's Japanese where it has a text, the command line's own English elsewhere).
enum class Language { Original, English, Japanese };

// The language the message variables ask for, read as gettext reads them: the locale of messages
// is the first of LC_ALL, LC_MESSAGES and LANG that is set; C or POSIX (C.UTF-8 too), or none, is
// Original and LANGUAGE is not read; otherwise the first entry of LANGUAGE (a colon-separated
// list) that is ja or en, else the locale's own language: Japanese for ja, English for any other.
// Only the names are read, never the locale itself, so the choice holds where the locale is not
// installed.
Language LanguageOf(const std::function<const char*(const char*)>& variable);

// The language of this process, chosen from its environment once.
Language ProgramLanguage();

// Tests speak in each language in turn.
void SetProgramLanguage(Language language);
