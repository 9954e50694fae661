#!/bin/bash
# A private OpenSSH server on 127.0.0.1 for the test suites; never touches the system sshd.
#
#   sshd.sh start DIR PORT [LINE...]
#                            fresh host key (ed25519), client keys and config in DIR (each
#                            LINE in the config, "{dir}" standing for DIR), then starts sshd
#                            on 127.0.0.1:PORT and waits until it answers with its own host
#                            key; exit code 3 when the port was taken meanwhile. sshd keeps
#                            the first value of a keyword, so the LINEs before the first
#                            "Match" come before the defaults and replace them (e.g.
#                            "LogLevel INFO"); the rest follows the defaults
#   sshd.sh stop DIR         stops the server started in DIR
#   sshd.sh user             creates the login user when it is missing and sets its password
#                            (start does it too; the test suites run it once before they
#                            start, exit code 77 when not run as root)
#
# Must run as root (sshd's privilege separation). The login user is brinvale-test with the
# password Test-Pass-123; DIR/keys holds its keys:
#   id_ed25519        ed25519, no passphrase            (authorized)
#   id_ed25519_pp     ed25519, passphrase "pp-secret"   (authorized)
#   id_rsa            RSA 3072, no passphrase           (authorized)
#   id_ed25519_other  ed25519, no passphrase            (not authorized)
# The server logs to DIR/sshd.log, at DEBUG level unless a LINE sets another.
set -euo pipefail

USER_NAME=brinvale-test
PASSWORD=Test-Pass-123

# The login user and its password, made once at a time however many servers start together.
ensure_user() {
  (
    flock 9
    id "$USER_NAME" >/dev/null 2>&1 || useradd -m -s /bin/bash "$USER_NAME"
    echo "$USER_NAME:$PASSWORD" | chpasswd
  ) 9>/tmp/brinvale-test-user.lock
}

start() {
  local dir="$1" port="$2"
  shift 2
  mkdir -p "$dir/keys"
  chmod 755 "$dir"
  ensure_user
  ssh-keygen -q -t ed25519 -N '' -C host-ed25519 -f "$dir/ssh_host_ed25519_key"
  # A host certificate for the key, for "HostCertificate {dir}/ssh_host_ed25519_key-cert.pub".
  ssh-keygen -q -t ed25519 -N '' -C host-ca -f "$dir/host_ca"
  ssh-keygen -q -s "$dir/host_ca" -I brinvale-test-host -h -n 127.0.0.1 "$dir/ssh_host_ed25519_key.pub"
  ssh-keygen -q -t ed25519 -N '' -C plain-ed25519 -f "$dir/keys/id_ed25519"
  ssh-keygen -q -t ed25519 -N 'pp-secret' -C pp-ed25519 -f "$dir/keys/id_ed25519_pp"
  ssh-keygen -q -t rsa -b 3072 -N '' -C rsa-3072 -f "$dir/keys/id_rsa"
  ssh-keygen -q -t ed25519 -N '' -C other-ed25519 -f "$dir/keys/id_ed25519_other"
  cat "$dir/keys/id_ed25519.pub" "$dir/keys/id_ed25519_pp.pub" "$dir/keys/id_rsa.pub" > "$dir/authorized_keys"
  chmod 644 "$dir/authorized_keys"
  install -d -m 755 /run/sshd
  local first=() last=()
  for line in "$@"; do
    line="${line//\{dir\}/$dir}"
    if [ ${#last[@]} -gt 0 ] || [[ "$line" == Match\ * ]]; then last+=("$line"); else first+=("$line"); fi
  done
  : > "$dir/sshd_config"
  if [ ${#first[@]} -gt 0 ]; then printf '%s\n' "${first[@]}" >> "$dir/sshd_config"; fi
  cat >> "$dir/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/ssh_host_ed25519_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM yes
PermitRootLogin no
AllowUsers $USER_NAME
Subsystem sftp internal-sftp
LogLevel DEBUG
MaxStartups 100:30:200
MaxSessions 50
CFG
  if [ ${#last[@]} -gt 0 ]; then printf '%s\n' "${last[@]}" >> "$dir/sshd_config"; fi
  /usr/sbin/sshd -t -f "$dir/sshd_config"
  /usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
  # sshd forks before it binds, so a port taken meanwhile by another server shows only in its
  # log; and whatever answers on the port must show our host key, or it is someone else's.
  local ours seen
  ours="$(cut -d' ' -f2 "$dir/ssh_host_ed25519_key.pub")"
  for _ in $(seq 100); do
    if grep -q "Cannot bind any address" "$dir/sshd.log" 2>/dev/null; then
      echo "port $port is taken" >&2
      return 3
    fi
    seen="$(ssh-keyscan -T 1 -t ed25519 -p "$port" 127.0.0.1 2>/dev/null | awk '{print $3}')" || true
    if [ -n "$seen" ] && [ "$seen" = "$ours" ]; then return 0; fi
    sleep 0.05
  done
  echo "sshd did not come up on port $port" >&2
  return 1
}

stop() {
  local dir="$1"
  [ -f "$dir/sshd.pid" ] && kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop "$2" ;;
  user)
    if [ "$(id -u)" -ne 0 ]; then echo "the test user needs root: skipped" >&2; exit 77; fi
    ensure_user
    ;;
  *) echo "usage: $0 start DIR PORT | stop DIR | user" >&2; exit 2 ;;
esac
