#pragma once

#include <glib-object.h>

// GTK's cast and signal macros expand to C casts, which the build refuses; these are the
// same operations as functions.
namespace brinvale::platform::window {

// Views a GObject instance as another of its types (GtkWindow* as GtkWidget*, …). Only
// for types the instance really has: nothing is checked.
template <class To, class From>
To* gobject_cast(From* instance) {
  return reinterpret_cast<To*>(instance);
}

// g_signal_connect for a plain function or captureless lambda converted to a pointer.
template <class Fn>
gulong connect_signal(gpointer instance, const char* signal, Fn* handler, gpointer data) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                               GConnectFlags{});
}

}  // namespace brinvale::platform::window
