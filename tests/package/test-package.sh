#!/usr/bin/env bash
# The Debian package, built, checked, installed on this machine, run and purged. It installs
# into the real system (as root: CI runs on a machine of its own) and purges the package at the
# end, whatever happened; it refuses to start where Relayon is installed or has left settings
# or data, which the purge would remove.
#
#   tests/package/test-package.sh [DEB]    without DEB, scripts/package builds it
#
# Machines here run no service manager, so the unit is not started: what it would do is run
# as it would run it, with the account and umask (setpriv), its file system (bwrap: a read-only
# system, empty /tmp and home directories, minimal /dev) and its system-call filters
# (confine.py, reading them from the installed unit).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
unit=/lib/systemd/system/relayon.service
config=/etc/relayon
data=/var/lib/relayon

fail() { echo "package test: FAIL: $*" >&2; exit 1; }
step() { echo "package test: $*"; }

[ "$(id -u)" -eq 0 ] || fail "it installs a package: run it as root"
if dpkg-query -W -f='${Status}' relayon 2>/dev/null | grep -q "installed\|config-files" \
    || [ -e "$config" ] || [ -e "$data" ]; then
  fail "Relayon is installed here, or left $config or $data: the test would purge them"
fi

if [ $# -ge 1 ]; then
  deb="$(realpath "$1")"
else
  "$root/scripts/package"
  deb="$(ls "$root"/relayon_*_"$(dpkg-architecture -qDEB_HOST_ARCH)".deb)"
fi
version="$(dpkg-deb -f "$deb" Version)"

purge() {
  # The confined relayon, when a failure left it running: by the pid it wrote.
  pid="$(cat "$data/test/relayon.pid" 2>/dev/null || true)"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq relayon >/dev/null 2>&1 || true
}
trap purge EXIT

step "the unit: verified by systemd-analyze, exposure at most 2.0"
exposure="$(systemd-analyze security --offline=true "$root/deploy/relayon.service" 2>&1 \
  | sed -n 's/.*Overall exposure level for relayon.service: \([0-9.]*\).*/\1/p')"
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0"
echo "  exposure $exposure"

step "installs $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

# The account and the directories, the account's alone.
entry="$(getent passwd relayon)" || fail "no account relayon"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ "$uid" -lt 1000 ] || fail "relayon is not a system account (uid $uid)"
[ "$home" = "$data" ] || fail "relayon's home is $home"
case "$shell" in */nologin|*/false) ;; *) fail "relayon has the login shell $shell" ;; esac
for d in "$config" "$data"; do
  got="$(stat -c '%U:%G %a' "$d")"
  [ "$got" = "relayon:relayon 700" ] || fail "$d is $got, not relayon:relayon 700"
done
for f in /usr/bin/relayon /usr/bin/relayon-hospital "$unit" /usr/lib/sysusers.d/relayon.conf \
         /usr/share/relayon/sqlserver-relayon.sql /usr/share/relayon/schema/demo/Radiology-demo.sql; do
  [ -f "$f" ] || fail "$f is not installed"
done
man -w relayon >/dev/null && man -w relayon-hospital >/dev/null || fail "the manuals are not found by man"

# The package starts the unit as packages do (and restarts it after an upgrade, stops it on
# removal), through the service manager, which leaves it stopped while its condition fails.
step "the unit is enabled and waits for its settings"
[ -L /etc/systemd/system/multi-user.target.wants/relayon.service ] || fail "the unit is not enabled"
condition="$(sed -n 's/^ConditionPathExists=//p' "$unit")"
[ -n "$condition" ] || fail "the unit has no ConditionPathExists="
systemd-analyze condition "ConditionPathExists=$condition" >/dev/null 2>&1 \
  && fail "the unit would start without its settings"

step "relayon --help and --version answer on standard output with status 0"
out="$(relayon --help 2>/dev/null)" || fail "relayon --help: status $?"
grep -q -- '--service' <<<"$out" || fail "relayon --help: $out"
out="$(relayon --version 2>/dev/null)" || fail "relayon --version: status $?"
[ "$out" = "relayon $version" ] || fail "relayon --version says \"$out\", the package is $version"

step "systemd-analyze verify on the installed unit"
systemd-analyze verify "$unit"

# Runs a command as the unit would: its account and umask, its file system and its filters.
confined() {
  bwrap --ro-bind / / --bind "$data" "$data" --tmpfs /tmp --tmpfs /home --tmpfs /root \
    --tmpfs /run/user --dev /dev --ro-bind "$here/confine.py" /tmp/confine.py \
    --unshare-ipc --unshare-uts --unshare-cgroup-try --die-with-parent --chdir "$data" \
    --clearenv --setenv PATH /usr/bin:/bin --setenv HOME "$data" --setenv LANG C.UTF-8 \
    --setenv XDG_CONFIG_HOME "${XDG_CONFIG_HOME_UNDER_TEST:-/etc}" --setenv XDG_DATA_HOME /var/lib \
    setpriv --reuid relayon --regid relayon --clear-groups --no-new-privs --inh-caps=-all \
      --bounding-set=-all -- \
    sh -c 'umask 0077; echo $$ > '"$data/test/relayon.pid"'; exec "$@"' sh \
    /usr/bin/python3 /tmp/confine.py "$unit" "$@"
}
as_relayon() { runuser -u relayon -- "$@"; }

step "the demo hospital and the settings, written as relayon"
as_relayon mkdir -p "$data/test" "$data/ris/requests" "$data/ris/results" "$data/ris/completed" "$data/ris/moved"
as_relayon relayon-hospital create "$data/hospital" --demo >/dev/null
as_relayon sh -c "umask 077; cat > '$config/KALDRA Current User.ini'" <<'INI'
[Connection]
Server=
INI
as_relayon sh -c "umask 077; cat > '$config/KALDRA HL7 Relayon.ini'" <<INI
[Options]
UserName=operator
UserPassword=relayon
txtTimer=2000
[Connection]
ConnectionMode=-1
[Directory]
Requests=$data/ris/requests
Results=$data/ris/results
RISCompleted=$data/ris/completed
MoveFile=1
MoveFileDir=$data/ris/moved
[Monitor]
Port=0
INI
systemd-analyze condition "ConditionPathExists=$condition" >/dev/null 2>&1 \
  || fail "the unit would not start with its settings there"

step "relayon --check as relayon, confined as the unit confines it"
out="$(confined relayon --check 2>&1)" || fail "relayon --check: status $?: $out"
grep -q 'operator "operator"' <<<"$out" || fail "relayon --check did not sign in: $out"

step "the ODBC driver under the same confinement: a server that is not there is unreachable"
as_relayon mkdir -p "$data/test/odbc/relayon"
as_relayon cp "$config/KALDRA HL7 Relayon.ini" "$data/test/odbc/relayon/"
as_relayon sh -c "umask 077; printf '[Connection]\nServer=127.0.0.1,9\nDatabase=Radiology\nUser=relayon\nPassword=x\n' \
  > '$data/test/odbc/relayon/KALDRA Current User.ini'"
status=0
out="$(XDG_CONFIG_HOME_UNDER_TEST="$data/test/odbc" confined relayon --check 2>&1)" || status=$?
[ "$status" = 7 ] || fail "relayon --check on an absent SQL Server: status $status: $out"
grep -q 'SQL Server 127.0.0.1,9' <<<"$out" || fail "relayon --check on an absent SQL Server: $out"
grep -qi 'not permitted\|bad system call' <<<"$out" && fail "a call was refused: $out"

step "relayon --service, confined: ready, writes the orders, stops on SIGTERM with status 0"
confined relayon --service >"$data/test/out" 2>"$data/test/err" &
sandbox=$!
deadline=$((SECONDS + 90))
until compgen -G "$data/ris/requests/*.hl7" >/dev/null; do
  kill -0 "$sandbox" 2>/dev/null || fail "relayon --service ended: $(cat "$data/test/err")"
  [ $SECONDS -lt $deadline ] || fail "no order file in 90 seconds: $(cat "$data/test/err")"
  sleep 1
done
grep -q '^relayon: ready' "$data/test/err" || fail "relayon --service did not say ready: $(cat "$data/test/err")"
# The monitoring endpoint listens under the confinement and says ready.
url="$(grep -a -o 'Monitoring endpoint on http://127\.0\.0\.1:[0-9]*' "$data/Relayon_Log.log" | tail -n 1 \
  | sed 's/^Monitoring endpoint on //' || true)"
[ -n "$url" ] || fail "no monitoring endpoint in the log: $(tail -n 5 "$data/Relayon_Log.log")"
/usr/bin/python3 -c 'import sys, urllib.request; sys.exit(urllib.request.urlopen(sys.argv[1]).status != 200)' "$url/health" \
  || fail "$url/health does not answer 200"
kill -TERM "$(cat "$data/test/relayon.pid")"
status=0
wait "$sandbox" || status=$?
[ "$status" = 0 ] || fail "relayon --service ended with status $status on SIGTERM: $(cat "$data/test/err")"
# The umask is the unit's: the order files are the account's alone, as are the logs.
for f in "$data"/ris/requests/* "$data"/Relayon_Log.log; do
  got="$(stat -c '%U %a' "$f")"
  [ "$got" = "relayon 600" ] || fail "$f is $got, not relayon 600"
done

step "removing keeps the settings and the data; purging removes them"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq relayon >/dev/null
[ ! -e /usr/bin/relayon ] || fail "/usr/bin/relayon is still there after removing"
[ -f "$config/KALDRA HL7 Relayon.ini" ] && [ -f "$data/hospital/Radiology.db" ] \
  || fail "removing took the settings or the data"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq relayon >/dev/null
for gone in "$config" "$data" "$unit" /etc/systemd/system/multi-user.target.wants/relayon.service \
            /usr/lib/sysusers.d/relayon.conf /usr/lib/tmpfiles.d/relayon.conf /usr/share/relayon \
            /usr/share/doc/relayon; do
  [ ! -e "$gone" ] || fail "$gone is left after purging"
done
[ -z "$(find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
          -name '*relayon*' 2>/dev/null)" ] || fail "the service manager's package state is left after purging"
left="$(dpkg-query -W -f='${Status}' relayon 2>/dev/null || true)"
[ -z "$left" ] || [ "$left" = "unknown ok not-installed" ] || fail "dpkg still knows relayon: $left"
# The account stays, as Debian keeps system accounts: files it owns elsewhere keep a name.
getent passwd relayon >/dev/null || fail "the account went with the purge"
step "passed"
