#!/bin/bash
# Stops the throwaway PostgreSQL cluster start.sh started and removes its
# temporary folder and the state files, leaving nothing behind; the same for
# the clusters whose state folders lie inside STATE_DIR.
#
#   stop.sh STATE_DIR
#
# Does nothing when STATE_DIR records no cluster. Connections still open are
# ended (an immediate shutdown).
set -u

state=${1:?usage: stop.sh STATE_DIR}
bin=/usr/lib/postgresql/15/bin

# Clusters a test started for itself with STATE_DIR/NAME as its state (to
# restart one, say) go too: a test that crashed left its own behind.
for own in "$state"/*/; do
    [ -f "$own/folder" ] && "$(dirname "$0")/stop.sh" "${own%/}"
done

[ -f "$state/folder" ] || { rm -f "$state/uri" "$state/uri.new"; rmdir "$state" 2>/dev/null; exit 0; }
folder=$(cat "$state/folder")

# Only a folder start.sh made is ever removed.
case "$folder" in
    */velmoro-pg-??????) ;;
    *) echo "stop.sh: $state/folder names \"$folder\", not a test server's folder; left alone" >&2; exit 1 ;;
esac

status=0
if [ -f "$folder/data/postmaster.pid" ]; then
    if [ "$(id -u)" = 0 ]; then
        as_owner() { runuser -u "$(stat -c %U "$folder/data")" -- "$@"; }
    else
        as_owner() { "$@"; }
    fi
    # Immediate: the cluster goes with its folder, so the shutdown
    # checkpoint (seconds after a run that wrote much) would buy nothing.
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w -t 60 stop > /dev/null 2>&1
    # The postmaster must be gone before its folder is: the pid file names it.
    pid=$(head -n 1 "$folder/data/postmaster.pid" 2>/dev/null)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && \
       [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$folder/data" ]; then
        kill -KILL "$pid" 2>/dev/null
        echo "stop.sh: the server (process $pid) did not stop and was killed" >&2
        status=1
    fi
fi
rm -rf "$folder" || status=1
rm -f "$state/folder" "$state/uri" "$state/uri.new"
rmdir "$state" 2>/dev/null
exit $status
