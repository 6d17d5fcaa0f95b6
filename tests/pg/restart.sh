#!/bin/bash
# Restarts the cluster start.sh started (fast: connections are ended), at
# the same port and socket, and waits until it takes connections again.
#
#   restart.sh STATE_DIR
set -eu

state=${1:?usage: restart.sh STATE_DIR}
bin=/usr/lib/postgresql/15/bin
folder=$(cat "$state/folder")
if [ "$(id -u)" = 0 ]; then
    runuser -u "$(stat -c %U "$folder/data")" -- "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 60 -l "$folder/log" restart > /dev/null
else
    "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 60 -l "$folder/log" restart > /dev/null
fi
