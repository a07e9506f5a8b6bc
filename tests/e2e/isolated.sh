#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# that every end-to-end file has a 127.0.0.1 of its own: Kestrows of files
# that run in parallel all listen on their default TCP port (4533) without
# taking it from one another, and nothing a test starts can reach beyond
# this machine. Usage: sh isolated.sh COMMAND [ARG...]
if [ "${KESTROW_ISOLATED:-}" != yes ]; then
  export KESTROW_ISOLATED=yes
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net sh "$0" "$@"
  fi
  exec unshare --net --map-root-user sh "$0" "$@"
fi
ip link set lo up || { echo "isolated.sh: cannot bring up loopback" >&2; exit 1; }
exec "$@"
