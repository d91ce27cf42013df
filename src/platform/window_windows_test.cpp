#include <windows.h>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "platform/window.hpp"

namespace cw::platform {
namespace {

constexpr LONG kAdded = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr const char* kLine = "[platform] WS_THICKFRAME enabled on frameless window";

// A frameless top-level window of this process, as the shell makes one before the border.
class FramelessWindow {
 public:
  explicit FramelessWindow(DWORD style) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CwResizeBorderTest";
    RegisterClassW(&wc);  // already registered by an earlier case is fine
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"frameless", style, 10, 10, 300, 200, nullptr,
                            nullptr, wc.hInstance, nullptr);
  }
  ~FramelessWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }
  LONG style() const { return GetWindowLongW(hwnd_, GWL_STYLE); }

 private:
  HWND hwnd_ = nullptr;
};

std::vector<std::string> outLines(const log::Capture& c) { return c.Lines(log::Sink::Stdout); }

TEST(ResizeBorderWindowsTest, NoVisibleWindowChangesNothing) {
  FramelessWindow hidden(WS_POPUP);  // not visible: not a candidate
  if (!hidden.get()) GTEST_SKIP() << "no window could be made (no display: run under Xvfb)";
  log::Capture capture;
  EnableResizeBorder();
  EXPECT_EQ(hidden.style() & kAdded, 0);
  EXPECT_TRUE(outLines(capture).empty());
}

TEST(ResizeBorderWindowsTest, AddsTheThreeBitsAndPrintsTheLine) {
  FramelessWindow window(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  if (!window.get()) GTEST_SKIP() << "no window could be made (no display: run under Xvfb)";
  ASSERT_EQ(window.style() & kAdded, 0);
  const LONG before = window.style();

  log::Capture capture;
  EnableResizeBorder();
  EXPECT_EQ(window.style(), before | kAdded);  // every other bit as it was
  EXPECT_EQ(outLines(capture), std::vector<std::string>{kLine});

  // Once more on a window that has the bits: written again unchanged, line printed again.
  capture.Clear();
  EnableResizeBorder();
  EXPECT_EQ(window.style(), before | kAdded);
  EXPECT_EQ(outLines(capture), std::vector<std::string>{kLine});
}

}  // namespace
}  // namespace cw::platform
