#include "cli/ModeName.h"

#include "engine/ContentMode.h"

const char* ModeName(const GenerationSettings& s) {
  switch (s.m_nContentMode) {
    case ContentFillCharacter:
      return s.m_chFill == 0x20 ? "fill space" : s.m_chFill == 0x30 ? "fill zero" : "fill nul";
    case ContentRandom:
      return s.m_bAsciiText ? "random text-only=ascii" : s.m_bTextOnly ? "random text-only" : "random";
    case ContentRepeatInput:
      return "repeat";
    default:
      return "undefined";
  }
}
