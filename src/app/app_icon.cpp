#include "app/app_icon.h"

namespace fp {
namespace {

#include "app/frontend-parser.xpm"

}  // namespace

ui::Image ApplicationIcon() {
  return ui::DecodeXpm(frontend_parser_xpm);
}

}  // namespace fp
