#include "platform/window/CWinApp.h"
#include "platform/window/ResourceModule.h"
#include "res/ProgramResources.h"

int main(int argc, char** argv) {
  AfxSetResourceModule(&ProgramResources());
  return AfxWinMain(argc, argv);
}
