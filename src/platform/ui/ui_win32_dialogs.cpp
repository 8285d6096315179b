// The open-file dialog and the message box of the system.
#include <windows.h>
// After windows.h, whose types they use.
#include <commdlg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ui_win32_internal.h"

namespace fp::ui {
namespace {

class Win32OpenFileDialog final : public OpenFileDialog {
 public:
  explicit Win32OpenFileDialog(const OpenFileDialogSpec& layout) : title_(layout.title) {
    // "description|pattern|..." becomes the system's list of zero-terminated texts.
    filter_ = layout.filter;
    std::replace(filter_.begin(), filter_.end(), '|', '\0');
    filter_.append(2, '\0');
  }
  std::optional<std::string> Execute() override {
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = MainWindow();
    dialog.lpstrFilter = filter_.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrTitle = title_.c_str();
    // The default options: the chosen file's folder becomes the current one.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!::GetOpenFileNameA(&dialog)) return std::nullopt;
    return std::string(file);
  }

 private:
  std::string title_;
  std::string filter_;
};

class Win32Dialogs final : public Dialogs {
 public:
  std::unique_ptr<OpenFileDialog> CreateOpenFileDialog(const OpenFileDialogSpec& layout) override {
    return std::make_unique<Win32OpenFileDialog>(layout);
  }
  void ShowMessageBox(const MessageBoxSpec& layout) override {
    UINT type = MB_OK | (layout.icon == MessageIcon::kError ? MB_ICONERROR : 0);
    // Without an owner the box is placed in the middle of the screen.
    HWND owner = layout.centredOnScreen ? nullptr : MainWindow();
    if (!owner) type |= MB_TASKMODAL;
    ::MessageBoxA(owner, layout.text.c_str(), layout.caption.c_str(), type);
  }
};

}  // namespace

std::unique_ptr<Dialogs> CreateDialogs() {
  return std::make_unique<Win32Dialogs>();
}

}  // namespace fp::ui
