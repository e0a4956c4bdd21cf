#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
class ShortcutGuardPlugin : public Plugin {
 public:
  explicit ShortcutGuardPlugin(unsigned flags) : flags_(flags) {}
  const char* name() const override { return "prevent_default"; }
  bool initialize(Application& app) override {
    if (!(flags_ & kBlockReload)) return true;
    // Exact modifier sets: Ctrl+Alt+R and friends are not blocked.
    app.addPageScript(QStringLiteral("velmor-shortcut-guard"), QStringLiteral(R"JS(
(function () {
  const blocked = [
    { key: 'f5', alt: false, ctrl: false, meta: false, shift: false },
    { key: 'f5', alt: false, ctrl: true, meta: false, shift: false },
    { key: 'f5', alt: false, ctrl: false, meta: false, shift: true },
    { key: 'r', alt: false, ctrl: true, meta: false, shift: false },
    { key: 'r', alt: false, ctrl: true, meta: false, shift: true },
  ];
  window.addEventListener('keydown', function (e) {
    const key = String(e.key || '').toLowerCase();
    for (const b of blocked) {
      if (b.key === key && b.alt === e.altKey && b.ctrl === e.ctrlKey && b.meta === e.metaKey && b.shift === e.shiftKey) {
        e.preventDefault();
        return;
      }
    }
  }, true);
})();
)JS"),
                      false, false);
    return true;
  }

 private:
  unsigned flags_;
};
}  // namespace

std::unique_ptr<Plugin> shortcutGuardPlugin(unsigned flags) { return std::make_unique<ShortcutGuardPlugin>(flags); }

}  // namespace VELMOR::SHELL
