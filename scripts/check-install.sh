#!/usr/bin/env bash
# Checks an installed Quarnel in a staging folder, as `DESTDIR=STAGE cmake
# --install` laid it out:
#   scripts/check-install.sh STAGE [PREFIX]      (PREFIX: /usr/local)
# The installed files are where a Linux desktop looks for them and pass the
# desktop's validators; the installed program, started on a virtual display
# with a fresh home, shows its directory window with the stock templates from
# the installed data; the installed server answers a request.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 STAGE [PREFIX]" >&2
  exit 2
fi
stage=$(realpath "$1")
prefix=${2:-/usr/local}
root=$stage$prefix

# The validators and the display this check needs, beyond the build's.
# systemd-analyze is used where systemd is installed, never installed here.
need=(desktop-file-utils appstream shared-mime-info x11-utils xvfb xauth curl man-db)
bash scripts/ensure-packages.sh "${need[@]}"

fail() {
  echo "check-install: FAILED: $*" >&2
  exit 1
}
ok() { echo "check-install: $*"; }

tmp=$(mktemp -d /tmp/quarnel-check.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# 1. The layout.
for f in bin/quarnel bin/quarnel-server \
    share/quarnel/qnsys-0409.txt share/quarnel/styles.xml share/quarnel/viewers-0409.xml \
    "share/quarnel/content/Task List Template.qns" \
    share/applications/quarnel.desktop \
    share/metainfo/com.zeksoftware.Quarnel.metainfo.xml \
    share/mime/packages/quarnel.xml \
    share/icons/hicolor/scalable/apps/quarnel.svg \
    share/icons/hicolor/48x48/apps/quarnel.png share/icons/hicolor/256x256/apps/quarnel.png \
    share/man/man1/quarnel.1 share/man/man8/quarnel-server.8; do
  # A package's manual pages are compressed.
  [ -e "$root/$f" ] || [ -e "$root/$f.gz" ] || fail "missing $prefix/$f"
done
grep -qx 'Icon=quarnel' "$root/share/applications/quarnel.desktop" || fail "the desktop entry names no icon"
ok "layout under $prefix"

# 2. The desktop's validators.
desktop-file-validate "$root/share/applications/quarnel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/share/metainfo/com.zeksoftware.Quarnel.metainfo.xml" ||
  fail "appstreamcli validate"
mkdir -p "$tmp/mime/packages"
cp "$root/share/mime/packages/quarnel.xml" "$tmp/mime/packages/"
XDG_DATA_DIRS=$tmp update-mime-database "$tmp/mime" 2>"$tmp/mime.err" || fail "update-mime-database: $(cat "$tmp/mime.err")"
[ -s "$tmp/mime.err" ] && fail "update-mime-database: $(cat "$tmp/mime.err")"
for t in application/x-quarnel-list application/x-quarnel-reference; do
  [ -e "$tmp/mime/$t.xml" ] || fail "the MIME package defines no $t"
done
for page in "$root/share/man/man1/quarnel.1" "$root/share/man/man8/quarnel-server.8"; do
  [ -e "$page" ] || page=$page.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
ok "desktop entry, AppStream file, MIME package and manual pages"

# The unit as installed, but run from the staging folder (its programs and
# manual page are not in their final place yet).
# Under the prefix, or in /lib as a Debian package has it.
unit=$root/lib/systemd/system/quarnel-server.service
[ -e "$unit" ] || unit=$stage/lib/systemd/system/quarnel-server.service
[ -e "$unit" ] || fail "missing the unit quarnel-server.service"
grep -q "^ExecStart=$prefix/bin/quarnel-server " "$unit" || fail "the unit runs no $prefix/bin/quarnel-server"
mkdir -p "$tmp/unit"
sed "s|^ExecStart=$prefix/bin/|ExecStart=$root/bin/|" "$unit" >"$tmp/unit/quarnel-server.service"
if ! command -v systemd-analyze >/dev/null; then
  ok "SKIPPED systemd-analyze verify: systemd-analyze is not installed"
elif MANPATH=$root/share/man systemd-analyze verify "$tmp/unit/quarnel-server.service" \
    >"$tmp/verify.log" 2>&1 && ! grep -q . "$tmp/verify.log"; then
  ok "systemd-analyze verify"
elif grep -qiE 'System has not been booted|Failed to (initialize|connect to bus|set up)|Operation not permitted' \
    "$tmp/verify.log"; then
  # A container without systemd as its init may not let it load units.
  ok "SKIPPED systemd-analyze verify: it cannot run here: $(head -n 1 "$tmp/verify.log")"
else
  cat "$tmp/verify.log" >&2
  fail "systemd-analyze verify"
fi

# 3. The installed server answers.
echo 'check-password' | "$root/bin/quarnel-server" adduser check@example.com \
  --database "$tmp/lists.db" >"$tmp/adduser.log" 2>&1 || fail "adduser: $(cat "$tmp/adduser.log")"
"$root/bin/quarnel-server" --database "$tmp/lists.db" --port 0 >"$tmp/server.log" 2>&1 &
pids+=($!)
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^quarnel-server: serving \([^ ]*\) .*/\1/p' "$tmp/server.log")
  [ -n "$url" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "the server ended: $(cat "$tmp/server.log")"
  sleep 0.1
done
[ -n "$url" ] || fail "the server did not start: $(cat "$tmp/server.log")"
answer=$(curl -sS --max-time 20 -H 'Content-Type: text/xml' --data-binary @- "$url" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<request user="check@example.com" password="check-password" serverid="" protover="1" clientid="1" clientrev="1" clientname="kd-linux-release-check"><getserverinfo mark="1"/></request>
EOF
) || fail "no answer from $url"
grep -q 'access="OK"' <<<"$answer" || fail "the server refused: $answer"
grep -q '<getserverinfo_result[^>]*result="OK"' <<<"$answer" || fail "no server information: $answer"
kill "${pids[-1]}"
wait "${pids[-1]}" || fail "the server did not stop cleanly: $(cat "$tmp/server.log")"
ok "the installed server answers at $url"

# 4. The installed program, in a fresh home on a virtual display.
home=$tmp/home
mkdir -m 700 "$home" "$home/run"
cat >"$tmp/show.sh" <<'EOF'
"$QUARNEL" >"$OUT/program.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  xwininfo -root -tree >"$OUT/windows.txt" 2>/dev/null || true
  grep -q '"My Lists - Quarnel"' "$OUT/windows.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# Let it finish copying and painting before it is asked to end.
sleep 1
id=$(sed -n 's/^ *\(0x[0-9a-f]*\) "My Lists - Quarnel".*/\1/p' "$OUT/windows.txt" | head -n 1)
[ -n "$id" ] && xprop -id "$id" _NET_WM_ICON 2>/dev/null | head -c 300 >"$OUT/icon.txt"
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "$alive" >"$OUT/alive"
EOF
(cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_DATA_DIRS="$root/share:/usr/share" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
    QUARNEL="$root/bin/quarnel" OUT="$tmp" \
    xvfb-run -a -s '-screen 0 1280x1024x24' bash "$tmp/show.sh") || fail "xvfb-run"
[ "$(cat "$tmp/alive")" = 1 ] || fail "the program ended by itself: $(cat "$tmp/program.log")"
grep -q '"My Lists - Quarnel"' "$tmp/windows.txt" ||
  fail "no \"My Lists - Quarnel\" window: $(cat "$tmp/program.log")"
grep -q '^_NET_WM_ICON(CARDINAL) = ' "$tmp/icon.txt" 2>/dev/null ||
  fail "the directory window has no icon"
lists="$home/Documents/My Lists"
for t in "$root/share/quarnel/content/"*.qns; do
  name=$(basename "$t")
  cmp -s "$t" "$lists/$name" || fail "the stock template $name is not in My Lists"
done
ok "the installed program shows \"My Lists - Quarnel\", with its icon and the stock templates"
ok "all checks passed"
