#include "res/ProgramResources.h"

#include "platform/window/WindowMessages.h"
#include "res/resource.h"

namespace {

constexpr AcceleratorEntry kEntries[] = {
    {FVIRTKEY | FCONTROL | FNOINVERT, 'G', ID_GENERATE},
    {FVIRTKEY | FNOINVERT, VK_F1, ID_HELP},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_F1, ID_CONTEXT_HELP},
};

}  // namespace

const AcceleratorTable kMainAccelerators = {IDR_MAINFRAME, kEntries};
