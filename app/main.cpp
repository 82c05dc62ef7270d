#include "platform/window/CWinApp.h"
#include "platform/window/ResourceModule.h"
#include "res/ProgramResources.h"

int main() {
  AfxSetResourceModule(&ProgramResources());
  return AfxWinMain();
}
