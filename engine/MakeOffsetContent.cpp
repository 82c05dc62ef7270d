#include "engine/MakeOffsetContent.h"

#include "engine/CAsciiText.h"
#include "engine/CProfileContent.h"
#include "engine/CShapedRandom.h"
#include "engine/ContentMode.h"

std::unique_ptr<COffsetContent> MakeOffsetContent(const GenerationSettings& settings, unsigned int nSeed) {
  if (CShapedRandom::IsAskedFor(settings)) return std::make_unique<CShapedRandom>(settings, nSeed);
  if (settings.m_nContentMode == ContentRandom && settings.m_pContentProfile) {
    return std::make_unique<CProfileContent>(settings.m_pContentProfile, nSeed);
  }
  if (CAsciiText::IsAskedFor(settings)) return std::make_unique<CAsciiText>(nSeed);
  return nullptr;
}
