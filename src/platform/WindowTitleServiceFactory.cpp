/*
 * Builds the title service for the running Qt session. On the xcb platform it reuses Qt's own xcb
 * connection and the default screen's root window for an X11 service. If any step fails (no
 * application, another platform, no native interface, no connection, no root), it falls back to
 * the null service.
 */
#include "platform/WindowTitleServiceFactory.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>

#include "platform/NullWindowTitleService.h"
#include "platform/X11WindowTitleService.h"

namespace hx {

std::unique_ptr<WindowTitleService> CreateWindowTitleService() {
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* connection = x11->connection()) {
                const xcb_window_t root = X11WindowTitleService::DefaultRootWindow(connection);
                if (root != XCB_WINDOW_NONE) {
                    return std::make_unique<X11WindowTitleService>(connection, root);
                }
            }
        }
    }
    return std::make_unique<NullWindowTitleService>();
}

}  // namespace hx
