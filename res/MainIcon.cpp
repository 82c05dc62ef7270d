/*
 * Binds two XPM images, compiled in as data, to one icon resource ID.
 */
#include "res/ProgramResources.h"

#include "res/resource.h"

namespace {

#include "res/icon128_16.xpm"
#include "res/icon128_32.xpm"

constexpr IconImage kImages[] = {{kIcon128Large}, {kIcon128Small}};

}  // namespace

const IconResource kMainIcon = {IDR_MAINFRAME, kImages};
