#pragma once

#include <memory>

#include "platform/WindowTitleService.h"

namespace hx {

// The title service for this session: X11 on Qt's own connection when the
// program runs on xcb, else the null service (offscreen, Wayland). Needs the
// QGuiApplication to exist.
std::unique_ptr<WindowTitleService> CreateWindowTitleService();

}  // namespace hx
