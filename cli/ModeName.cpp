#include "cli/ModeName.h"

#include "engine/ContentMode.h"
#include "lang/Translate.h"

const char* ModeName(const GenerationSettings& s) {
  switch (s.m_nContentMode) {
    case ContentFillCharacter:
      return s.m_chFill == 0x20 ? N_("fill space") : s.m_chFill == 0x30 ? N_("fill zero") : N_("fill nul");
    case ContentRandom:
      return s.m_bAsciiText ? N_("random text-only=ascii") : s.m_bTextOnly ? N_("random text-only") : N_("random");
    case ContentRepeatInput:
      return N_("repeat");
    default:
      return N_("undefined");
  }
}
