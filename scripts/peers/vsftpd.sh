#!/bin/bash
# A private vsftpd on 127.0.0.1 for the test suites and benchmarks; never touches a system
# FTP server or /etc/vsftpd.conf.
#
#   vsftpd.sh start DIR PORT PASV_MIN PASV_MAX [LINE...]
#                            a fresh self-signed certificate (CN and subjectAltName 127.0.0.1)
#                            and a config in DIR (each LINE appended, "{dir}" standing for
#                            DIR), then starts vsftpd on 127.0.0.1:PORT and waits until it
#                            answers with its own greeting; exits 3 when another server had
#                            taken the port. Plain FTP and explicit FTPS (AUTH TLS) on the same port;
#                            TLS data connections must resume the control connection's TLS
#                            session (require_ssl_reuse=YES). Data ports PASV_MIN..PASV_MAX.
#   vsftpd.sh stop DIR       stops the server started in DIR
#
# Must run as root. The login user is the suites' brinvale-test (password Test-Pass-123, made
# by `sshd.sh user`); it starts in its home folder and sees the whole disk under its own
# rights, so a server path is the local path. Every command and reply is logged to
# DIR/vsftpd.log (log_ftp_protocol).
set -euo pipefail

USER_NAME=brinvale-test

start() {
  local dir="$1" port="$2" pasv_min="$3" pasv_max="$4"
  shift 4
  mkdir -p "$dir"
  chmod 755 "$dir"
  id "$USER_NAME" >/dev/null 2>&1 || bash "$(dirname "$0")/sshd.sh" user
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ftp.key" -out "$dir/ftp.crt" -days 30 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
  chmod 600 "$dir/ftp.key"
  install -d -m 755 /var/run/vsftpd/empty
  # A greeting of this server's own: whatever answers on the port without it is another server
  # that took the port first.
  local banner
  banner="Brinvale test server $(openssl rand -hex 8)"
  cat > "$dir/vsftpd.conf" <<CFG
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chmod_enable=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv_min
pasv_max_port=$pasv_max
max_clients=200
max_per_ip=200
pam_service_name=vsftpd
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
require_ssl_reuse=YES
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
ssl_ciphers=HIGH
rsa_cert_file=$dir/ftp.crt
rsa_private_key_file=$dir/ftp.key
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$dir/vsftpd.log
ftpd_banner=$banner
CFG
  for line in "$@"; do printf '%s\n' "${line//\{dir\}/$dir}" >> "$dir/vsftpd.conf"; done
  nohup /usr/sbin/vsftpd "$dir/vsftpd.conf" > "$dir/vsftpd.out" 2>&1 &
  local pid=$!
  echo $pid > "$dir/vsftpd.pid"
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      # Ours ended without a word (vsftpd says nothing when it cannot bind): if something else
      # answers on the port, that server took it first.
      rm -f "$dir/vsftpd.pid"
      if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
        exec 3>&-
        echo "port $port is taken" >&2
        return 3
      fi
      break
    fi
    if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
      local greeting=""
      read -r -t 2 greeting <&3 || true
      exec 3>&-
      [ "${greeting%$'\r'}" = "220 $banner" ] && return 0
    fi
    sleep 0.05
  done
  echo "vsftpd did not come up on port $port: $(cat "$dir/vsftpd.out" 2>/dev/null)" >&2
  return 1
}

stop() {
  local dir="$1"
  [ -f "$dir/vsftpd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/vsftpd.pid")
  # The listener, then the per-connection processes it forked (their parent is the listener).
  local children
  children=$(pgrep -P "$pid" 2>/dev/null || true)
  kill "$pid" 2>/dev/null || true
  for child in $children; do kill "$child" 2>/dev/null || true; done
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$dir/vsftpd.pid"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start DIR PORT PASV_MIN PASV_MAX [LINE...] | stop DIR" >&2; exit 2 ;;
esac
