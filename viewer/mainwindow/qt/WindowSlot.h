// A later window in its slot. Every slot says its window is open while the
// window is visible; what opening, closing and refreshing do is given per
// window, by default: shown and raised, closed, nothing.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "viewer/mainwindow/LaterWindows.h"

namespace tavra::viewer {

template <typename Window>
void ShowRaised(Window& window) {
  window.show();
  window.raise();
}

// A tool window also takes the keyboard.
template <typename Window>
void ShowRaisedActive(Window& window) {
  ShowRaised(window);
  window.activateWindow();
}

template <typename Window>
struct SlotActions {
  std::function<void(Window&)> Open = ShowRaised<Window>;
  std::function<void(Window&)> Close = [](Window& window) { window.close(); };
  std::function<void(Window&)> Refresh;  // empty: an open window has nothing to bring up to date
};

template <typename Window>
class WindowSlot final : public TLaterWindowSlot {
 public:
  explicit WindowSlot(Window& window, SlotActions<Window> actions = {})
      : window_(window), actions_(std::move(actions)) {}
  void Open() override {
    if (actions_.Open) actions_.Open(window_);
  }
  void Close() override {
    if (actions_.Close) actions_.Close(window_);
  }
  bool Visible() const override { return window_.isVisible(); }
  void Refresh() override {
    if (actions_.Refresh) actions_.Refresh(window_);
  }

 private:
  Window& window_;
  SlotActions<Window> actions_;
};

template <typename Window>
std::unique_ptr<TLaterWindowSlot> MakeWindowSlot(Window& window, SlotActions<Window> actions = {}) {
  return std::make_unique<WindowSlot<Window>>(window, std::move(actions));
}

// A tool window: shown, raised and active; closed; never refreshed.
template <typename Window>
std::unique_ptr<TLaterWindowSlot> ToolWindowSlot(Window& window, std::function<void(Window&)> refresh = {}) {
  SlotActions<Window> actions;
  actions.Open = ShowRaisedActive<Window>;
  actions.Refresh = std::move(refresh);
  return MakeWindowSlot(window, std::move(actions));
}

}  // namespace tavra::viewer
