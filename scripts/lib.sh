# Shared helpers of the set-up scripts. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages the build, the app and the test suites need on Debian 12.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config git
  libboost-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev libgl1-mesa-dri libpng-dev libssh-dev libsecret-1-dev
  tar libarchive-tools libfontconfig-dev libcurl4-openssl-dev openssl)
TEST_PACKAGES=(xvfb xauth webkit2gtk-driver python3 x11-utils xclip openssh-server openssh-client openbox vsftpd python3-pyftpdlib
  openssh-sftp-server git tar zip unzip libarchive-tools fonts-dejavu-core openssl dbus gnome-keyring)
# The peers the benchmarks compare with (never needed by the build or the tests).
BENCH_PACKAGES=(lftp curl rclone vde2 vde-wirefilter iputils-ping iproute2)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are not installed yet.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Node.js 20 or later for the front-end build.
ensure_node() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    ensure_packages nodejs npm
  fi
  local major
  major="$(node -p 'process.versions.node.split(".")[0]')"
  if [ "$major" -lt 20 ]; then
    echo "Node.js 20 or later is needed for the front end (found $(node --version))." >&2
    exit 1
  fi
}

# Configures and builds with a CMake preset ("default" or "ci").
build_preset() {
  local preset="$1"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  cmake --build --preset "$preset"
}

# Installs the front end's npm packages when they are missing or older than the lock file.
ensure_frontend_deps() {
  local fe="$ROOT/frontend"
  if [ ! -f "$fe/node_modules/.package-lock.json" ] || [ "$fe/package-lock.json" -nt "$fe/node_modules/.package-lock.json" ]; then
    log "installing the front end's npm packages"
    (cd "$fe" && npm ci --no-audit --no-fund)
  fi
}
