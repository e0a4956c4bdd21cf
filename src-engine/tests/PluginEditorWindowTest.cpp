
namespace {

// The frame a view was given, taken from the view's point of view: resizeView
// from the plug-in, on the UI thread, with a real window behind it.
TEST_F(PluginEditorWindow, TheFrameResizesTheWindowAndItsEditorHost) {
  LoadedView view(host, "SineViewAnySize");
  ASSERT_TRUE(view.loaded);
  ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", 800, 600, nullptr, nullptr));
  const auto windows = observer.editorWindows();
  ASSERT_EQ(windows.size(), 1u);
  const Window editorHost = observer.onlyChild(windows[0]);

  struct Case {
    const char* name;
    int width, height;
    VELMOR::VST3::tresult result;
  };
  const Case cases[] = {
      {"a new size", 640, 480, VELMOR::VST3::kResultOk},
      {"a zero width", 0, 480, VELMOR::VST3::kInvalidArgument},
      {"a negative height", 300, -5, VELMOR::VST3::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VELMOR::VST3::tresult result = 1234;
    VELMOR::VST3::tresult nested = 1234;
    ASSERT_TRUE(host.runOnUiThreadBool([&] {
      auto* frame = view.processor->frameForTests();
      if (frame == nullptr) return false;
      VELMOR::VST3::ViewRect rect{0, 0, c.width, c.height};
      // The nested call stands for a view that asks again from inside its onSize.
      result = frame->resizeViewWith(rect, [&] {
        VELMOR::VST3::ViewRect again{0, 0, 10, 10};
        nested = frame->resizeView(nullptr, &again);
      });
      return true;
    }));
    EXPECT_EQ(result, c.result);
    if (c.result == VELMOR::VST3::kResultOk) {
      EXPECT_EQ(nested, VELMOR::VST3::kResultOk);
      XSync(observer.display(), False);
      EXPECT_EQ(observer.geometry(windows[0]).width, 640);
      EXPECT_EQ(observer.geometry(windows[0]).height, 480);
      EXPECT_EQ(observer.geometry(editorHost).width, 640);
      EXPECT_EQ(observer.geometry(editorHost).height, 480);
    }
  }
}

}  // namespace
