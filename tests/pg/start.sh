#!/bin/bash
# Starts the throwaway PostgreSQL 15 cluster the server tests run against.
#
#   start.sh STATE_DIR
#
# The cluster lives in a fresh temporary folder (data, socket, log); STATE_DIR
# (the build's pgserver/ folder) receives "folder", naming that temporary
# folder so that stop.sh finds it, and "uri", the superuser's address
# postgresql://postgres@127.0.0.1:PORT/postgres that tests/TestServer.cpp
# reads. Run as root (as the tests are in CI) the cluster belongs to the
# postgres account and runs under it; run as another user, under that user.
# A cluster left by a run that never reached stop.sh is stopped and removed
# first. The cluster listens on 127.0.0.1 at a free port, trusts every role
# but velmoro_pw, which must give its password (velmoro-test-password), and
# loads pg_stat_statements. It is made for tests only: fsync is off.
set -eu

state=${1:?usage: start.sh STATE_DIR}
bin=/usr/lib/postgresql/15/bin
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "start.sh: PostgreSQL 15 is not installed ($bin/initdb is missing)." >&2
    echo "start.sh: run: sudo apt-get install -y postgresql-15 libpq-dev" >&2
    exit 1
fi

# What an earlier run left (a crash, an interrupted ctest) goes first.
"$here/stop.sh" "$state"
mkdir -p "$state"

# Commands that touch the cluster run as its owner: postgres under root.
if [ "$(id -u)" = 0 ]; then
    owner=postgres
    as_owner() { runuser -u postgres -- "$@"; }
else
    owner=$(id -un)
    as_owner() { "$@"; }
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/velmoro-pg-XXXXXX")
# Recorded at once, so that a failure from here on is cleaned up by stop.sh.
printf '%s\n' "$folder" > "$state/folder"
started=
fail() {
    echo "start.sh: $*" >&2
    [ -f "$folder/log" ] && sed 's/^/start.sh: server log: /' "$folder/log" >&2
    exit 1
}
# Whatever ends this script before the address is written (a failure, an
# error of a command, an interruption) stops and removes what it made.
trap '[ -n "$started" ] || "$here/stop.sh" "$state"' EXIT
trap 'fail "interrupted"' INT TERM

if [ "$owner" = postgres ]; then
    # mktemp makes the folder 0700 for root; postgres must pass through it
    # and every folder above it.
    chmod 711 "$folder"
    chown postgres "$folder"
    as_owner test -x "$folder" || fail "the account postgres cannot reach $folder: a folder above it is closed to it (set TMPDIR to another place)"
fi

as_owner "$bin/initdb" --no-sync -D "$folder/data" -E UTF8 --locale=C.UTF-8 -A trust -U postgres \
    > "$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; fail "initdb failed"; }

# The password role's lines come before the trust lines: the first line that
# matches decides.
as_owner tee "$folder/data/pg_hba.conf" > /dev/null <<HBA
local all velmoro_pw                 scram-sha-256
host  all velmoro_pw 127.0.0.1/32    scram-sha-256
host  all velmoro_pw ::1/128         scram-sha-256
local all all                        trust
host  all all        127.0.0.1/32    trust
host  all all        ::1/128         trust
HBA
as_owner tee -a "$folder/data/postgresql.conf" > /dev/null <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$folder'
shared_preload_libraries = 'pg_stat_statements'
pg_stat_statements.track_utility = on
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
password_encryption = 'scram-sha-256'
CONF

# A free port: one nothing listens on now; when another program takes it
# before the server binds it, the start fails and another port is tried.
listening() { ss -Htln 2>/dev/null | awk '{print $4}' | grep -q ":$1\$"; }
port=
for attempt in $(seq 1 20); do
    candidate=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    listening "$candidate" && continue
    if as_owner "$bin/pg_ctl" -D "$folder/data" -w -t 60 -l "$folder/log" -o "-p $candidate" start > /dev/null 2>&1; then
        port=$candidate
        break
    fi
    # A server that did start but failed later is stopped before the next try.
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop > /dev/null 2>&1 || true
    grep -q 'could not bind\|Address already in use' "$folder/log" 2>/dev/null || fail "the server did not start"
done
[ -n "$port" ] || fail "no free port found"

uri="postgresql://postgres@127.0.0.1:$port/postgres"
psql() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -d "$uri" "$@"; }
psql -c "CREATE EXTENSION pg_stat_statements" \
     -c "CREATE ROLE velmoro_pw LOGIN CREATEDB PASSWORD 'velmoro-test-password'" \
    || fail "the server refused the set-up statements"

printf '%s\n' "$uri" > "$state/uri.new"
mv "$state/uri.new" "$state/uri"
started=yes
echo "PostgreSQL test server at $uri (folder $folder)"
