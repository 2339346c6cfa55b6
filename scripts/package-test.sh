#!/usr/bin/env bash
# Proof that the package installs like real software on a clean Debian 12: a minimal root made
# by mmdebstrap from the machine's own apt sources, the package installed there by apt with the
# dependencies it declares (no recommends), and as a normal user inside it: --version, --help,
# --export of a fixture project, and an unattended scan and run over kelvimon-sim ended by
# SIGTERM; the settings and the saved project must land in the user's own folders. Then the
# system service: kelvimon.service installed and not enabled, accepted by `systemd-analyze
# verify` (systemd and man-db put into the root for that check only, after everything else),
# and its ExecStart line run as the user with STATE_DIRECTORY set keeps its files there. Builds
# the package first (scripts/package.sh) unless given one.
#
#   bash scripts/package-test.sh [PACKAGE.deb]
#
# Needs root (mounts and chroot). The base root and every .deb it downloads are kept in
# $KELVIMON_PACKAGE_CACHE (default /tmp/kelvimon-package-cache) for the next run, and the
# programs' and apt's output of the last run in its logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=KELVIMON_PACKAGE_CACHE bash "$0" "$@"
fi

deb="${1:-}"
if [ -z "$deb" ]; then
    bash scripts/package.sh
    deb="$(ls build-package/kelvimon_*_amd64.deb)"
else
    bash scripts/setup.sh
fi
deb="$(realpath "$deb")"
version="$(dpkg-deb --field "$deb" Version)"
started="$(date +%s)"

fail() {
    echo "package-test: FAIL $*" >&2
    exit 1
}

# The machine's enabled Debian 12 sources, one line each, for mmdebstrap and the root's apt.
sources="$(python3 - <<'PY'
import glob, re
lines = []
def add(types, uris, suites, comps, signed):
    if "deb" not in types:
        return
    for uri in uris:
        for suite in suites:
            if suite.startswith("bookworm"):
                opt = f"[signed-by={signed}] " if signed else ""
                lines.append(f"deb {opt}{uri} {suite} {' '.join(comps)}")
for path in sorted(glob.glob("/etc/apt/sources.list") + glob.glob("/etc/apt/sources.list.d/*.list")):
    for raw in open(path):
        m = re.match(r"\s*deb\s+(\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s+(.*)", raw.split("#")[0])
        if m:
            opts = dict(o.split("=", 1) for o in (m.group(2) or "").split() if "=" in o)
            add(["deb"], [m.group(3)], [m.group(4)], m.group(5).split(), opts.get("signed-by", ""))
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.split()
        if fields.get("enabled", ["yes"])[0].lower() == "no":
            continue
        signed = fields.get("signed-by", [""])
        add(fields.get("types", []), fields.get("uris", []), fields.get("suites", []),
            fields.get("components", []), signed[0] if len(signed) == 1 else "")
print("\n".join(dict.fromkeys(lines)))
PY
)"
[ -n "$sources" ] || fail "no enabled Debian 12 (bookworm) source in /etc/apt"
echo "== apt sources"
echo "$sources"

cache="${KELVIMON_PACKAGE_CACHE:-/tmp/kelvimon-package-cache}"
mkdir -p "$cache/archives"
key="$(printf '%s\n' "$sources" | sha256sum | cut -c1-16)"
base="$cache/base-$key.tar"
# A base older than a week is made again: the archive's packages move on.
if [ -f "$base" ] && [ -z "$(find "$base" -mtime +7)" ]; then
    echo "== base root: $base (kept from an earlier run)"
else
    echo "== base root: mmdebstrap into $base"
    rm -f "$cache"/base-*.tar
    mapfile -t mirrors <<<"$sources"
    mmdebstrap --mode=root --variant=apt --format=tar \
        --skip=essential/unlink --skip=cleanup/apt/lists \
        --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
        --setup-hook="sync-in $cache/archives /var/cache/apt/archives" \
        --customize-hook="sync-out /var/cache/apt/archives $cache/archives" \
        bookworm "$base.new" "${mirrors[@]}"
    mv "$base.new" "$base"
fi

root="$(mktemp -d /tmp/kelvimon-root.XXXXXX)"
pids=()
mounts=()
cleanup() {
    local pid m
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    # What the programs and apt said, for a look after the run.
    rm -rf "$cache/logs" && mkdir -p "$cache/logs"
    cp "$root"/tmp/*.log "$root"/tmp/*.out "$root"/tmp/*.err "$cache/logs/" 2>/dev/null || true
    for ((m = ${#mounts[@]} - 1; m >= 0; m--)); do
        umount "${mounts[m]}" 2>/dev/null || umount -l "${mounts[m]}" || true
    done
    # Nothing of the machine may be reached through a mount left behind.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "package-test: mounts left under $root; not removed" >&2
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
mount_in() { # SOURCE TARGET-IN-ROOT [OPTIONS...]
    local source="$1" target="$root$2"
    shift 2
    mkdir -p "$target"
    mount "$@" "$source" "$target"
    mounts+=("$target")
}

tar -xf "$base" -C "$root" --numeric-owner
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in proc /proc -t proc
mount_in devpts /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5
ln -sf pts/ptmx "$root/dev/ptmx"
mount_in "$cache/archives" /var/cache/apt/archives --bind
cp "$deb" "$root/tmp/"

echo "== apt-get install ./$(basename "$deb") in the root"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "./tmp/$(basename "$deb")" >"$root/tmp/apt.log" 2>&1 || {
    cat "$root/tmp/apt.log"
    fail "apt-get could not install the package"
}
# The kept packages stay those the archive still offers.
in_root apt-get autoclean -qq
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' kelvimon
[ -x "$root/usr/bin/kelvimon" ] && [ -x "$root/usr/bin/kelvimon-sim" ] || fail "programs missing"
# Installed without recommends, the toolkit's boxes must still speak Spanish.
[ -f "$root/usr/share/qt6/translations/qtbase_es.qm" ] || fail "the toolkit's Spanish texts missing"

# A normal user, as the operator of a plant's PC would be: no writable /usr/bin.
user=ana
home="/home/$user"
echo "$user:x:1000:1000:Ana:$home:/bin/sh" >>"$root/etc/passwd"
echo "$user:x:1000:" >>"$root/etc/group"
mkdir -p "$root$home/fixture" "$root/tmp/runtime-$user"
cp tests/data/project/TwoRows.log tests/data/project/TwoRows.INI "$root$home/fixture/"
chown -R 1000:1000 "$root$home" "$root/tmp/runtime-$user"
chmod 0700 "$root/tmp/runtime-$user"
# Run as the user; an array, not a function, so that a program started in the background is
# the process whose id $! gives (chroot and env each replace themselves with the next).
as_user=(chroot --userspec=1000:1000 "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8
    HOME="$home" USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="/tmp/runtime-$user"
    QT_QPA_PLATFORM=offscreen)
# Waits up to $1 seconds for a command to succeed.
wait_for() {
    local seconds="$1"
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
ended() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }

echo "== kelvimon --version"
out="$("${as_user[@]}" kelvimon --version)"
echo "$out"
[ "$out" = "Kelvimon $version" ] || fail "--version says \"$out\", not \"Kelvimon $version\""

echo "== kelvimon --help names the user's folders"
help="$("${as_user[@]}" kelvimon --help)"
for want in "settings:    $home/.config/kelvimon/kelvimon.INI" \
    "projects:    $home/Documents/Proyectos" "alarm sound: /usr/share/kelvimon/Alarma.wav"; do
    grep -qF "$want" <<<"$help" || fail "--help does not say \"$want\": $help"
done

echo "== kelvimon --export"
out="$("${as_user[@]}" kelvimon --export "$home/fixture/TwoRows.log")" || fail "--export failed"
echo "$out"
[ "$out" = "$home/fixture/TwoRows.xls" ] || fail "--export wrote \"$out\""
[ "$(head -c 8 "$root$home/fixture/TwoRows.xls" | od -An -tx1 | tr -d ' ')" = d0cf11e0a1b11ae1 ] ||
    fail "the workbook is no compound document"

echo "== kelvimon --port PTY --scan --run over kelvimon-sim, ended by SIGTERM"
"${as_user[@]}" kelvimon-sim --addresses 1,2 --distinct >"$root/tmp/sim.out" 2>"$root/tmp/sim.err" &
pids+=($!)
wait_for 10 test -s "$root/tmp/sim.out" || fail "the simulator did not start: $(cat "$root/tmp/sim.err")"
line="$(head -n 1 "$root/tmp/sim.out")"
echo "simulator on $line"
"${as_user[@]}" QT_LOGGING_RULES="kelvimon.acquisition.info=true" kelvimon --port "$line" --scan --run \
    >"$root/tmp/kelvimon.out" 2>"$root/tmp/kelvimon.err" &
kpid=$!
pids+=("$kpid")
# A scan probes all 33 addresses, the absent ones costing two time-outs each.
if ! wait_for 90 grep -q "row 1 stored" "$root/tmp/kelvimon.err"; then
    cat "$root/tmp/kelvimon.err"
    fail "no row stored"
fi
grep "stored" "$root/tmp/kelvimon.err" | head -n 2

echo "== a second copy on the same settings file"
set +e
"${as_user[@]}" kelvimon >"$root/tmp/second.out" 2>"$root/tmp/second.err"
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "Kelvimon ya está en ejecución" "$root/tmp/second.err" ||
    fail "the second copy ended with status $status: $(cat "$root/tmp/second.err")"
echo "ended with status 1: Kelvimon ya está en ejecución"

kill -TERM "$kpid"
wait_for 20 ended "$kpid" || fail "SIGTERM did not end Kelvimon within 20 s"
set +e
wait "$kpid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "Kelvimon ended with status $status: $(cat "$root/tmp/kelvimon.err")"
! grep -q "Cannot open file" "$root/tmp/kelvimon.err" || fail "the alarm sound was not found"

echo "== the files in the user's folders"
settings="$root$home/.config/kelvimon/kelvimon.INI"
grid="$root$home/Documents/Proyectos/Proyecto Nuevo.log"
[ -f "$settings" ] || fail "no settings file at ${settings#"$root"}"
# A pseudo-terminal is the simulator's for this run only.
! grep -q "^Puerto=$line" <(tr -d '\r' <"$settings") || fail "the settings keep the pseudo-terminal"
[ -f "$grid" ] && [ -f "${grid%.log}.INI" ] || fail "no project saved at ${grid#"$root"}"
# The first row dated, and controller 1's temperature (--distinct: 150) in it.
tr -d '\r' <"$grid" | grep -q '^1,1,' || fail "the saved project holds no row"
tr -d '\r' <"$grid" | grep -qx '[0-9]*,1,150' || fail "the saved row lacks controller 1's reading"
for stray in kelvimon.INI kelvimon.INI.lock Proyectos; do
    [ ! -e "$root/usr/bin/$stray" ] || fail "/usr/bin/$stray was written"
done
find "$root$home" -path "$root$home/fixture" -prune -o -type f -print | sed "s|^$root||"

echo "== the ExecStart line of kelvimon.service with STATE_DIRECTORY, ended by SIGTERM"
unit="$root/lib/systemd/system/kelvimon.service"
[ -f "$unit" ] || fail "no /lib/systemd/system/kelvimon.service"
! find "$root/etc/systemd" -name kelvimon.service 2>/dev/null | grep -q . ||
    fail "kelvimon.service is enabled at install"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ "$exec_start" = "/usr/bin/kelvimon --headless" ] || fail "ExecStart is \"$exec_start\""
state=/var/lib/kelvimon-state
mkdir -p "$root$state"
# The port as an operator would choose it for the service: in its settings file.
printf '[Puerto Serie]\r\nPuerto=%s\r\n' "$line" >"$root$state/kelvimon.INI"
chown -R 1000:1000 "$root$state"
user_settings="$(sha256sum <"$settings")"
# As systemd starts it: no HOME, no display, a state folder of its own.
read -r -a command <<<"$exec_start"
chroot --userspec=1000:1000 "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    STATE_DIRECTORY="$state" "${command[@]}" >"$root/tmp/service.out" 2>"$root/tmp/service.err" &
spid=$!
pids+=("$spid")
if ! wait_for 90 grep -q "<6>kelvimon.acquisition: row 1 stored" "$root/tmp/service.err"; then
    cat "$root/tmp/service.err"
    fail "the service stored no row"
fi
kill -TERM "$spid"
wait_for 20 ended "$spid" || fail "SIGTERM did not end the service within 20 s"
set +e
wait "$spid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the service ended with status $status: $(cat "$root/tmp/service.err")"
head -n 4 "$root/tmp/service.err"
for kept in kelvimon.INI kelvimon.journal "Proyectos/Proyecto Nuevo.log"; do
    [ -f "$root$state/$kept" ] || fail "no $kept in $state"
done
tr -d '\r' <"$root$state/Proyectos/Proyecto Nuevo.log" | grep -qx '[0-9]*,1,150' ||
    fail "the service's project lacks controller 1's reading"
[ "$(sha256sum <"$settings")" = "$user_settings" ] || fail "the service wrote the user's settings"
find "$root$state" -type f | sed "s|^$root||"

echo "== systemd-analyze verify kelvimon.service"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    systemd man-db >>"$root/tmp/apt.log" 2>&1 || fail "apt-get could not install systemd"
in_root systemd-analyze verify /lib/systemd/system/kelvimon.service ||
    fail "systemd-analyze verify refused kelvimon.service"
echo "accepted"

echo "package-test: PASS in $(($(date +%s) - started)) s"
