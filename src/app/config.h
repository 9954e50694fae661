#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's fixed configuration: its identity, its one window and the origins and
// content-security policy of the embedded page. Everything here is compiled in.
namespace brinvale::app::config {

inline constexpr std::string_view product_name = "brinvale";
inline constexpr std::string_view version = "1.0.5";
inline constexpr int version_major = 1;
inline constexpr int version_minor = 0;
inline constexpr int version_patch = 5;
inline constexpr std::string_view identifier = "com.brinvale.desktop";
inline constexpr std::string_view description =
    "Brinvale - Modern dual-pane SFTP and FTP client with integrated SSH terminal";

struct Size {
  int width;
  int height;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // relative to the page origin
  std::string_view title;
  Size inner_size;
  Size min_size;
  std::optional<Size> max_size;  // none: the window may grow without limit
  bool centered;
  bool decorations;
  bool native_file_drop;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool visible;
  bool focused;
  bool fullscreen;
  bool maximized;
  bool zoom_hotkeys;
  bool private_browsing;
  bool javascript;
};

inline constexpr WindowConfig main_window{
    .label = "main",
    .page = "index.html",
    .title = "Brinvale",
    .inner_size = {1440, 900},
    .min_size = {420, 320},
    .max_size = std::nullopt,
    .centered = true,
    .decorations = false,
    .native_file_drop = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .visible = true,
    .focused = true,
    .fullscreen = false,
    .maximized = false,
    .zoom_hotkeys = false,
    .private_browsing = false,
    .javascript = true,
};

// A custom URI scheme together with the host the page sees it under.
struct Origin {
  std::string_view scheme;
  std::string_view host;
};

// The page itself: "brinvale://localhost/index.html".
inline constexpr Origin page_origin{"brinvale", "localhost"};
// The origin the page's command calls go to.
inline constexpr Origin ipc_origin{"ipc", "ipc.localhost"};
// The origin local files are shown from.
inline constexpr Origin asset_origin{"asset", "asset.localhost"};

// The host-side name of the page's scheme in the policy ("brinvale.localhost").
inline constexpr std::string_view page_policy_host = "brinvale.localhost";

// "brinvale://localhost/index.html"
std::string main_page_url();

// The policy every page is served under: eleven directives joined by "; ".
std::string content_security_policy();

// The policy with `script_sources` added to its script-src directive right after 'self'
// (put in first when missing; the directive is appended when the policy has none). Every
// other directive is kept byte for byte.
std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources);

}  // namespace brinvale::app::config
