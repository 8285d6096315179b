#pragma once

#include "platform/ui/image.h"

namespace fp {

// The application's own icon, 32 x 32 in 16 colours: the window's icon and its logo.
ui::Image ApplicationIcon();

}  // namespace fp
