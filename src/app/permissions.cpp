/*
 * Decides whether a named command may run for a given window and origin, using a table fixed at
 * compile time. A call enters through check(), which first sorts names by their prefix: one
 * without it is judged by origin alone, while one with it must match a record in the sorted table
 * through admitted() and then belong to an area that is not listed as absent. The answer is a
 * verdict, with a message when the call is refused. Nothing is remembered between calls, so their
 * order does not matter.
 */
#include "app/permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace brinvale::app::permissions {
namespace {

// The match is case-sensitive and includes the colon, so "Plugin:app|name" counts as one of the
// program's own commands rather than a built-in. check() also uses the length of this text to cut
// the prefix off.
constexpr std::string_view builtin_prefix = "plugin:";

// Every built-in the page may call, from the main window only. Ordered by name in byte order;
// a name has at most three records.
constexpr std::array grant_table = std::to_array<Grant>({
    {"plugin:app|bundle_type", GrantOrigin::Local, "main"},
    {"plugin:app|exit", GrantOrigin::Local, "main"},
    {"plugin:app|identifier", GrantOrigin::Local, "main"},
    {"plugin:app|name", GrantOrigin::Local, "main"},
    {"plugin:app|register_listener", GrantOrigin::Local, "main"},
    {"plugin:app|remove_listener", GrantOrigin::Local, "main"},
    {"plugin:app|shell_version", GrantOrigin::Local, "main"},
    {"plugin:app|supports_multiple_windows", GrantOrigin::Local, "main"},
    {"plugin:app|version", GrantOrigin::Local, "main"},
    {"plugin:clipboard-manager|read_text", GrantOrigin::Local, "main"},
    {"plugin:event|emit", GrantOrigin::Local, "main"},
    {"plugin:event|emit_to", GrantOrigin::Local, "main"},
    {"plugin:event|listen", GrantOrigin::Local, "main"},
    {"plugin:event|unlisten", GrantOrigin::Local, "main"},
    {"plugin:image|from_bytes", GrantOrigin::Local, "main"},
    {"plugin:image|from_path", GrantOrigin::Local, "main"},
    {"plugin:image|new", GrantOrigin::Local, "main"},
    {"plugin:image|rgba", GrantOrigin::Local, "main"},
    {"plugin:image|size", GrantOrigin::Local, "main"},
    {"plugin:menu|append", GrantOrigin::Local, "main"},
    {"plugin:menu|create_default", GrantOrigin::Local, "main"},
    {"plugin:menu|get", GrantOrigin::Local, "main"},
    {"plugin:menu|insert", GrantOrigin::Local, "main"},
    {"plugin:menu|is_checked", GrantOrigin::Local, "main"},
    {"plugin:menu|is_enabled", GrantOrigin::Local, "main"},
    {"plugin:menu|items", GrantOrigin::Local, "main"},
    {"plugin:menu|new", GrantOrigin::Local, "main"},
    {"plugin:menu|popup", GrantOrigin::Local, "main"},
    {"plugin:menu|prepend", GrantOrigin::Local, "main"},
    {"plugin:menu|remove", GrantOrigin::Local, "main"},
    {"plugin:menu|remove_at", GrantOrigin::Local, "main"},
    {"plugin:menu|set_accelerator", GrantOrigin::Local, "main"},
    {"plugin:menu|set_as_app_menu", GrantOrigin::Local, "main"},
    {"plugin:menu|set_as_help_menu_for_nsapp", GrantOrigin::Local, "main"},
    {"plugin:menu|set_as_window_menu", GrantOrigin::Local, "main"},
    {"plugin:menu|set_as_windows_menu_for_nsapp", GrantOrigin::Local, "main"},
    {"plugin:menu|set_checked", GrantOrigin::Local, "main"},
    {"plugin:menu|set_enabled", GrantOrigin::Local, "main"},
    {"plugin:menu|set_icon", GrantOrigin::Local, "main"},
    {"plugin:menu|set_text", GrantOrigin::Local, "main"},
    {"plugin:menu|text", GrantOrigin::Local, "main"},
    {"plugin:path|basename", GrantOrigin::Local, "main"},
    {"plugin:path|dirname", GrantOrigin::Local, "main"},
    {"plugin:path|extname", GrantOrigin::Local, "main"},
    {"plugin:path|is_absolute", GrantOrigin::Local, "main"},
    {"plugin:path|join", GrantOrigin::Local, "main"},
    {"plugin:path|normalize", GrantOrigin::Local, "main"},
    {"plugin:path|resolve", GrantOrigin::Local, "main"},
    {"plugin:path|resolve_directory", GrantOrigin::Local, "main"},
    {"plugin:resources|close", GrantOrigin::Local, "main"},
    {"plugin:tray|get_by_id", GrantOrigin::Local, "main"},
    {"plugin:tray|new", GrantOrigin::Local, "main"},
    {"plugin:tray|remove_by_id", GrantOrigin::Local, "main"},
    {"plugin:tray|set_icon", GrantOrigin::Local, "main"},
    {"plugin:tray|set_icon_as_template", GrantOrigin::Local, "main"},
    {"plugin:tray|set_icon_with_as_template", GrantOrigin::Local, "main"},
    {"plugin:tray|set_menu", GrantOrigin::Local, "main"},
    {"plugin:tray|set_show_menu_on_left_click", GrantOrigin::Local, "main"},
    {"plugin:tray|set_temp_dir_path", GrantOrigin::Local, "main"},
    {"plugin:tray|set_title", GrantOrigin::Local, "main"},
    {"plugin:tray|set_tooltip", GrantOrigin::Local, "main"},
    {"plugin:tray|set_visible", GrantOrigin::Local, "main"},
    {"plugin:webview|get_all_webviews", GrantOrigin::Local, "main"},
    {"plugin:webview|internal_toggle_devtools", GrantOrigin::Local, "main"},
    {"plugin:webview|webview_position", GrantOrigin::Local, "main"},
    {"plugin:webview|webview_size", GrantOrigin::Local, "main"},
    {"plugin:window|activity_name", GrantOrigin::Local, "main"},
    {"plugin:window|activity_name", GrantOrigin::Local, "main"},
    {"plugin:window|available_monitors", GrantOrigin::Local, "main"},
    {"plugin:window|available_monitors", GrantOrigin::Local, "main"},
    {"plugin:window|close", GrantOrigin::Local, "main"},
    {"plugin:window|current_monitor", GrantOrigin::Local, "main"},
    {"plugin:window|current_monitor", GrantOrigin::Local, "main"},
    {"plugin:window|cursor_position", GrantOrigin::Local, "main"},
    {"plugin:window|cursor_position", GrantOrigin::Local, "main"},
    {"plugin:window|get_all_windows", GrantOrigin::Local, "main"},
    {"plugin:window|get_all_windows", GrantOrigin::Local, "main"},
    {"plugin:window|inner_position", GrantOrigin::Local, "main"},
    {"plugin:window|inner_position", GrantOrigin::Local, "main"},
    {"plugin:window|inner_size", GrantOrigin::Local, "main"},
    {"plugin:window|inner_size", GrantOrigin::Local, "main"},
    {"plugin:window|internal_toggle_maximize", GrantOrigin::Local, "main"},
    {"plugin:window|internal_toggle_maximize", GrantOrigin::Local, "main"},
    {"plugin:window|is_always_on_top", GrantOrigin::Local, "main"},
    {"plugin:window|is_always_on_top", GrantOrigin::Local, "main"},
    {"plugin:window|is_closable", GrantOrigin::Local, "main"},
    {"plugin:window|is_closable", GrantOrigin::Local, "main"},
    {"plugin:window|is_decorated", GrantOrigin::Local, "main"},
    {"plugin:window|is_decorated", GrantOrigin::Local, "main"},
    {"plugin:window|is_enabled", GrantOrigin::Local, "main"},
    {"plugin:window|is_enabled", GrantOrigin::Local, "main"},
    {"plugin:window|is_focused", GrantOrigin::Local, "main"},
    {"plugin:window|is_focused", GrantOrigin::Local, "main"},
    {"plugin:window|is_fullscreen", GrantOrigin::Local, "main"},
    {"plugin:window|is_fullscreen", GrantOrigin::Local, "main"},
    {"plugin:window|is_maximizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_maximizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_maximized", GrantOrigin::Local, "main"},
    {"plugin:window|is_maximized", GrantOrigin::Local, "main"},
    {"plugin:window|is_maximized", GrantOrigin::Local, "main"},
    {"plugin:window|is_minimizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_minimizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_minimized", GrantOrigin::Local, "main"},
    {"plugin:window|is_minimized", GrantOrigin::Local, "main"},
    {"plugin:window|is_resizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_resizable", GrantOrigin::Local, "main"},
    {"plugin:window|is_visible", GrantOrigin::Local, "main"},
    {"plugin:window|is_visible", GrantOrigin::Local, "main"},
    {"plugin:window|maximize", GrantOrigin::Local, "main"},
    {"plugin:window|minimize", GrantOrigin::Local, "main"},
    {"plugin:window|monitor_from_point", GrantOrigin::Local, "main"},
    {"plugin:window|monitor_from_point", GrantOrigin::Local, "main"},
    {"plugin:window|outer_position", GrantOrigin::Local, "main"},
    {"plugin:window|outer_position", GrantOrigin::Local, "main"},
    {"plugin:window|outer_size", GrantOrigin::Local, "main"},
    {"plugin:window|outer_size", GrantOrigin::Local, "main"},
    {"plugin:window|primary_monitor", GrantOrigin::Local, "main"},
    {"plugin:window|primary_monitor", GrantOrigin::Local, "main"},
    {"plugin:window|scale_factor", GrantOrigin::Local, "main"},
    {"plugin:window|scale_factor", GrantOrigin::Local, "main"},
    {"plugin:window|scene_identifier", GrantOrigin::Local, "main"},
    {"plugin:window|scene_identifier", GrantOrigin::Local, "main"},
    {"plugin:window|start_dragging", GrantOrigin::Local, "main"},
    {"plugin:window|start_resize_dragging", GrantOrigin::Local, "main"},
    {"plugin:window|theme", GrantOrigin::Local, "main"},
    {"plugin:window|theme", GrantOrigin::Local, "main"},
    {"plugin:window|title", GrantOrigin::Local, "main"},
    {"plugin:window|title", GrantOrigin::Local, "main"},
    {"plugin:window|toggle_maximize", GrantOrigin::Local, "main"},
    {"plugin:window|unmaximize", GrantOrigin::Local, "main"},
});

// admitted() searches by halving, so a record out of order could be missed and its command
// refused; this stops the build instead. Equal neighbours pass because the comparison is strict,
// which lets the repeated names stand. Byte order puts '_' before the lower-case letters, so
// "set_as_window_menu" comes before "set_as_windows_menu_for_nsapp".
static_assert(std::is_sorted(grant_table.begin(), grant_table.end(),
                             [](const Grant& a, const Grant& b) { return a.command < b.command; }),
              "the grant table must stay ordered by name");

// The shell has no tray, so an admitted tray call finds nothing to run.
constexpr std::array<std::string_view, 1> absent_areas{"tray"};

// Both the origin refusal and the missing-grant refusal use this text, so the message does not
// tell which rule stopped the call. The name is passed as an argument and not as the format
// string, so braces in it are copied as they are.
std::string not_allowed(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

// Finds the first record with the command's name, then tries each record of that name until one
// fits both origin and window. One fitting record is enough, and records can only permit: none of
// them can take back what another grants.
bool admitted(std::string_view command, std::string_view window_label, bool local_origin) {
  // The result is the first record whose name is not less than the command, which need not be the
  // same name. For "plugin:event|lis" it is "plugin:event|listen", so the loop below ends before
  // its first pass and the call is refused.
  auto it = std::lower_bound(grant_table.begin(), grant_table.end(), command,
                             [](const Grant& g, std::string_view name) { return g.command < name; });
  // The end test must come first: a name sorting after the whole table, such as "plugin:zoo|x",
  // leaves nothing to read.
  for (; it != grant_table.end() && it->command == command; ++it) {
    // A value added to GrantOrigin would admit nothing until this line handles it.
    const bool origin_matches = it->origin == GrantOrigin::Local && local_origin;
    // A record for a different window does not end the search, since a later record of the same
    // name may still fit.
    if (origin_matches && it->window == window_label) return true;
  }
  // An unknown name, another window and a call from outside the embedded page all end here, so
  // refusal is the default.
  return false;
}

}  // namespace

// The view covers static storage and stays valid for the whole run. It includes the duplicates, so
// its size is not the number of distinct commands.
std::span<const Grant> grants() { return grant_table; }

// The shell's channel-fetch command needs no grant: channel bytes reach the page through the
// bridge's own delivery, so the page never calls it.
Decision check(std::string_view command, std::string_view window_label, bool local_origin) {
  // An empty name also takes this branch, as it lacks the prefix.
  if (!command.starts_with(builtin_prefix)) {
    // The window label plays no part here: a local call from any window is handed on, and this
    // verdict does not say that the command exists.
    if (local_origin) return {Verdict::Dispatch, {}};
    return {Verdict::Refuse, not_allowed(command)};
  }
  // The grant is tested before the area, so "plugin:tray|foo" gets the ACL message, while the
  // granted "plugin:tray|new" from the main window gets "plugin tray not found".
  if (!admitted(command, window_label, local_origin)) {
    return {Verdict::Refuse, not_allowed(command)};
  }
  // For "plugin:tray|set_icon" this drops 7 characters and leaves "tray|set_icon"; the bar is then
  // at position 4, which makes the area "tray".
  std::string_view rest = command.substr(builtin_prefix.size());
  // Without a bar the whole rest would become the area, but every name in the table has one. The
  // area is a view into the caller's text, not a copy.
  std::string_view area = rest.substr(0, rest.find('|'));
  // Listing an area here refuses all its commands while their grants stay in the table. The whole
  // area name must match, not just its beginning.
  if (std::find(absent_areas.begin(), absent_areas.end(), area) != absent_areas.end()) {
    return {Verdict::Refuse, fmt::format("plugin {} not found", area)};
  }
  return {Verdict::AdmitBuiltin, {}};
}

}  // namespace brinvale::app::permissions
