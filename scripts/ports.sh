# shellcheck shell=bash
# Ports for the private servers, sourced by scripts/db and scripts/cluster.

# Whether nothing listens on port $1 of 127.0.0.1.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether port $1 lies outside the system's range for outgoing connections. A
# port in that range may be the local end of a connection at any moment, which
# no look for a listener sees, and a server then fails to bind it.
port_outside_local_range() {
  local low high
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range
  [ "$1" -lt "$low" ] || [ "$1" -gt "$high" ]
}

# A random port from 10000 up, outside the system's range for outgoing
# connections, where nothing listens now.
random_port() {
  local low high below above p
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range
  below=$((low > 10000 ? low - 10000 : 0))
  above=$((high < 65535 ? 65535 - high : 0))
  [ $((below + above)) -gt 0 ] || return 1
  for _ in $(seq 1 200); do
    p=$((((RANDOM << 15) | RANDOM) % (below + above)))
    if [ "$p" -lt "$below" ]; then p=$((10000 + p)); else p=$((high + 1 + p - below)); fi
    if port_free "$p"; then echo "$p"; return 0; fi
  done
  return 1
}
