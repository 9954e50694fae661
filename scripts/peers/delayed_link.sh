#!/bin/bash
# Two network namespaces of our own joined by a link with a delay, for the latency benchmark:
# a VDE switch in each (its tap device carries the namespace's address) and a wirefilter
# between the two switches that holds every frame DELAY ms each way (so the round trip is
# about twice DELAY). Nothing outside the two namespaces is touched.
#
#   delayed_link.sh up DIR NAME DELAY    makes NAME-cli (10.213.0.1) and NAME-srv (10.213.0.2)
#   delayed_link.sh delay DIR DELAY      restarts the wirefilter with another delay
#   delayed_link.sh down DIR NAME        stops what DIR's pid files name, removes both namespaces
#
# Must run as root. The wirefilter connects the switches directly (-v), never through dpipe.
set -euo pipefail

CLIENT_ADDRESS=10.213.0.1
SERVER_ADDRESS=10.213.0.2

# The filter runs in the client's namespace, so that its sockets get that namespace's queues.
start_filter() {
  local dir="$1" delay="$2"
  ip netns exec "$(cat "$dir/client-netns")" wirefilter -v "$dir/switch-cli:$dir/switch-srv" -d "$delay" \
    --daemon --pidfile "$dir/wirefilter.pid"
}

stop_pid() {
  local file="$1" pid
  pid="$(cat "$file" 2>/dev/null)" || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$file"
}

up() {
  local dir="$1" name="$2" delay="$3"
  mkdir -p "$dir"
  echo "$name-cli" > "$dir/client-netns"
  for side in cli srv; do
    local ns="$name-$side" address=$CLIENT_ADDRESS
    [ "$side" = srv ] && address=$SERVER_ADDRESS
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip netns exec "$ns" vde_switch -s "$dir/switch-$side" -t "tap-$side" -d -p "$dir/switch-$side.pid"
    for _ in $(seq 50); do ip -n "$ns" link show "tap-$side" >/dev/null 2>&1 && break; sleep 0.1; done
    ip -n "$ns" addr add "$address/24" dev "tap-$side"
    ip -n "$ns" link set "tap-$side" up
  done
  start_filter "$dir" "$delay"
  for _ in $(seq 50); do
    ip netns exec "$name-cli" ping -n -c 1 -W 1 $SERVER_ADDRESS >/dev/null 2>&1 && return 0
  done
  echo "the delayed link did not come up" >&2
  return 1
}

case "${1:-}" in
  up) up "$2" "$3" "$4" ;;
  delay)
    stop_pid "$2/wirefilter.pid"
    start_filter "$2" "$3"
    ;;
  down)
    stop_pid "$2/wirefilter.pid"
    stop_pid "$2/switch-cli.pid"
    stop_pid "$2/switch-srv.pid"
    ip netns del "$3-cli" 2>/dev/null || true
    ip netns del "$3-srv" 2>/dev/null || true
    ;;
  *) echo "usage: $0 up DIR NAME DELAY | delay DIR DELAY | down DIR NAME" >&2; exit 2 ;;
esac
