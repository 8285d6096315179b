// frontend-parser: the window application.
#include <cstdio>
#include <memory>

#include "app/Unit1.h"
#include "platform/stop.h"
#include "platform/ui/ui.h"

int main() {
  // Stopped during a run, the window leaves no emulator and no unfinished file behind either.
  fp::EndCleanlyOnStopRequests([](const char* request) {
    std::fprintf(stderr,
                 "Stopped by %s. No emulator is left running, no unfinished file left behind.\n",
                 request);
  });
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
