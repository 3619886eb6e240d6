#!/usr/bin/env bash
# A PostgreSQL cluster for one test run: `start DIR` makes it with initdb in
# DIR/data and starts the server as its own process, listening only on a
# socket in DIR (no TCP port to collide with); `stop DIR` stops it by its pid
# and removes DIR. Run as root, the server runs as "nobody", since the
# server refuses root. The superuser is "kova", trusted on the socket only.
set -euo pipefail
action="${1:?start or stop}"
dir="${2:?the folder of the cluster}"
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"

# A plain command prefix, not a function, so that the background server's
# pid ($!) is the server's own.
as_server=()
[ "$(id -u)" -ne 0 ] || as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)

stop() {
  [ -f "$dir/pid" ] || return 0
  pid="$(cat "$dir/pid")"
  # Fast shutdown: clients are cut off, nothing is kept anyway.
  if kill -INT "$pid" 2>/dev/null; then
    for _ in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 0755 "$dir"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U kova --auth=trust -E UTF8 --locale=C -N >"$dir/initdb.log"
    "${as_server[@]}" "$bin/postgres" -D "$dir/data" -c listen_addresses= -c unix_socket_directories="$dir" \
      -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=600 \
      -c shared_buffers=32MB >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 200); do
      "$bin/pg_isready" -q -h "$dir" -U kova && exit 0
      sleep 0.05
    done
    cat "$dir/server.log" >&2
    echo "the test cluster did not start" >&2
    stop
    exit 1
    ;;
  stop)
    stop
    rm -rf "$dir"
    ;;
  *)
    echo "usage: cluster.sh start|stop DIR" >&2
    exit 2
    ;;
esac
