#!/usr/bin/env bash
# A throw-away PostgreSQL for the tests: Debian's server binaries, a cluster
# in a temporary folder, listening only on a Unix socket in that folder.
# PostgreSQL refuses to run as root: as root, the cluster belongs to `nobody`.
#
#   pg_cluster.sh setup STATE   makes a cluster and starts it; STATE (a file)
#                               then holds the temporary folder's path
#   pg_cluster.sh cleanup STATE stops every cluster under that folder, removes it
#   pg_cluster.sh start DIR     makes (when missing) and starts a cluster in DIR
#   pg_cluster.sh stop DIR      stops the cluster in DIR (fast: sessions are ended)
#
# A cluster's connection URI is postgresql:///postgres?host=DIR&user=postgres.
set -euo pipefail

bin=""
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  if [[ -x $candidate/initdb ]]; then bin=$candidate; break; fi
done
[[ -n $bin ]] || { echo "pg_cluster: no PostgreSQL server (install postgresql: scripts/install-deps.sh --tests)" >&2; exit 1; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi
}

start() {
  local dir=$1
  if [[ ! -d $dir/data ]]; then
    mkdir -p "$dir"
    [[ $(id -u) -eq 0 ]] && chown nobody "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  # A small, quick cluster: no TCP, no durability the tests do not look at.
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-k $dir -c listen_addresses= -c fsync=off -c full_page_writes=off -c max_connections=200 -c shared_buffers=16MB" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

stop() {
  local dir=$1
  [[ -f $dir/data/postmaster.pid ]] || return 0
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null ||
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null || true
}

case "${1:-}" in
  setup)
    "$0" cleanup "$2"   # what an interrupted run left
    base=$(mktemp -d "${TMPDIR:-/tmp}/qv-pg.XXXXXX")
    chmod 755 "$base"
    printf '%s\n' "$base" >"$2"
    start "$base/main"
    ;;
  cleanup)
    [[ -f $2 ]] || exit 0
    base=$(<"$2")
    if [[ -d $base ]]; then
      for data in "$base"/*/data; do [[ -d $data ]] && stop "$(dirname "$data")"; done
      rm -rf "$base"
    fi
    rm -f "$2"
    ;;
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) echo "usage: pg_cluster.sh setup|cleanup STATE, or start|stop DIR" >&2; exit 2 ;;
esac
