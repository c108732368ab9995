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

# Whether port $1 can be taken for a server now: a number outside the range for
# outgoing connections where nothing listens.
port_usable() { [[ "$1" =~ ^[0-9]+$ ]] && port_outside_local_range "$1" && port_free "$1"; }

# The $3 ports at place $2 (counted from 0) of the list kept in file $1, kept
# while each is still usable; else, or when $4 is "renew" (a server failed to
# bind one), new ones in their place, written back to the file. The places
# before $2 must be filled already: they belong to servers that may run.
keep_ports() {
  local file=$1 first=$2 count=$3 renew=${4:-} all=() p k
  [ ! -s "$file" ] || read -r -a all < "$file" || true
  [ ${#all[@]} -ge "$first" ] || return 1
  [ ${#all[@]} -ge $((first + count)) ] || renew=1
  for p in "${all[@]:first:count}"; do port_usable "$p" || renew=1; done
  if [ -n "$renew" ]; then
    for ((k = 0; k < count; )); do
      p=$(random_port) || return 1
      [[ " ${all[*]} " == *" $p "* ]] && continue
      all[first + k]=$p
      k=$((k + 1))
    done
    echo "${all[*]}" > "$file"
  fi
  echo "${all[*]:first:count}"
}
