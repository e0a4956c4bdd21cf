#pragma once

// How an editor window of the engine looks from outside, through a connection of
// its own to the X server: whether the plug-in's window inside the editor host
// is viewable, and how many colours the host shows (a black editor shows one).

#include <cstddef>
#include <string>

namespace VELMOR::TEST {

struct EditorLook {
  bool found = false;  // an editor window (with the title, when one is given)
  bool pluginWindowViewable = false;
  std::size_t colours = 0;
  bool allBlack = true;

  // Drawn: the plug-in's window is viewable and the host shows more than one colour.
  bool drawn() const { return pluginWindowViewable && colours > 1; }
  std::string describe() const;
};

// The first editor window (class "VelmorVstHostWindow") whose title is `title`,
// or the first one at all when `title` is empty.
EditorLook lookAtEditor(const std::string& title = {});

// Looks again and again (a minute at most: the machine may be loaded) until the
// editor is drawn; the last look either way.
EditorLook waitUntilEditorDrawn(const std::string& title = {});

}  // namespace VELMOR::TEST
