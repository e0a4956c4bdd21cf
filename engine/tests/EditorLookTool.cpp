// velmor_editor_look [title]: prints how the engine's editor window (the first
// one, or the one with the title) looks on the display, as one JSON object, for
// the end-to-end tests, which have no other way to see a window's pixels.
#include <cstdio>

#include "EditorLook.h"

int main(int argc, char** argv) {
  const VELMOR::TEST::EditorLook look = VELMOR::TEST::lookAtEditor(argc > 1 ? argv[1] : "");
  std::puts(look.describe().c_str());
  return 0;
}
