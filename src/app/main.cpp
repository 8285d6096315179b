// frontend-parser: the window application.
#include <memory>

#include "app/Unit1.h"
#include "platform/ui/ui.h"

int main() {
  std::unique_ptr<fp::ui::Application> application = fp::ui::CreateApplication();
  application->SetTitle(fp::kApplicationTitle);
  std::unique_ptr<fp::ui::Dialogs> dialogs = fp::ui::CreateDialogs();
  fp::TFormMain form(*application, *dialogs);
  fp::FormMain = &form;
  form.Show();
  const int status = application->Run();
  fp::FormMain = nullptr;
  return status;
}
