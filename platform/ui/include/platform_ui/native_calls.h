#pragma once
// C entry points of the toolkit's own libraries (GTK, GLib, WebKit), bound
// at run time from the libraries the process has already loaded for the
// toolkit: only their stable C interface is used, through plain pointers.

#include <dlfcn.h>

namespace platform_ui {

/// The function of that name, or null when no loaded library has it.
template <class Fn>
Fn NativeCall(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace platform_ui
