#!/bin/bash
# The installed program as a user meets it: `cmake --install` into a
# temporary DESTDIR, every file in its place, the desktop entry and the
# metainfo accepted by their validators, then the installed programs started
# from the read-only bin folder with a temporary home. Their data must land
# in the home's data folder, never beside the executables.
# usage: check_install.sh BUILD_DIR VERSION
set -u
build=$1
version=$2

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
must_exist() { [ -f "$dest/$1" ] || fail "not installed: /$1"; }

dest=$work/dest
if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The layout.
must_exist usr/bin/velmoro-view
must_exist usr/bin/velmoro
must_exist usr/bin/velmoro-metafile
must_exist usr/share/velmoro-view/shell
must_exist usr/share/applications/org.velmoro.VelmoroView.desktop
must_exist usr/share/metainfo/org.velmoro.VelmoroView.metainfo.xml
must_exist usr/share/icons/hicolor/scalable/apps/velmoro-view.svg
must_exist usr/share/man/man1/velmoro.1.gz
for size in 16 22 24 32 48 64 128 256; do
  png=usr/share/icons/hicolor/${size}x${size}/apps/velmoro-view.png
  must_exist "$png"
  [ -f "$dest/$png" ] || continue
  # The PNG signature, then the IHDR chunk: width and height, 4 bytes each.
  b=($(od -An -tu1 -N24 "$dest/$png"))
  [ "${b[1]} ${b[2]} ${b[3]}" = "80 78 71" ] || fail "$png is not a PNG"
  width=$(( (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19] ))
  height=$(( (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23] ))
  [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
done
[ -x "$dest/usr/bin/velmoro-view" ] && [ -x "$dest/usr/bin/velmoro" ] && [ -x "$dest/usr/bin/velmoro-metafile" ] \
  || fail "the programs are not executable"
[ -z "$(find "$dest" -name Config.ini -o -name images.mdb)" ] || fail "an install holds a Config.ini or a catalog"

# The validators, on the installed files.
desktop=$dest/usr/share/applications/org.velmoro.VelmoroView.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$dest/usr/share/metainfo/org.velmoro.VelmoroView.metainfo.xml" \
  || fail "appstreamcli validate"
grep -qx 'Exec=velmoro-view %F' "$desktop" || fail "the desktop entry does not pass files to velmoro-view"
for type in image/jpeg image/gif image/bmp image/vnd.microsoft.icon image/wmf image/emf; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not offer to open $type"
done
grep -qx 'Icon=velmoro-view' "$desktop" || fail "the desktop entry names another icon"

# The manual page, from velmoro's own --help and --version.
man=$(gzip -dc "$dest/usr/share/man/man1/velmoro.1.gz")
grep -q "^\.TH VELMORO \"1\" .* \"Velmoro View $version\"" <<<"$man" || fail "the manual page does not carry version $version"
for command in categories list import export delete rename thumbnail crc compact check create copy-catalog; do
  # troff writes a name's dash as "\-".
  grep -q "^velmoro ${command//-/\\\\-}" <<<"$man" || fail "the manual page does not describe velmoro $command"
done

# Started from the read-only bin folder, with a home of its own, no XDG
# variables and no helper named by the environment: the data goes to
# ~/.local/share/velmoro-view, the metafile helper is the installed one.
bin=$dest/usr/bin
chmod 0555 "$bin"
installed=$(ls -A "$bin")
home=$work/home
data=$home/.local/share/velmoro-view
mkdir -p "$home" "$work/cwd"
run() {
  (cd "$work/cwd" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u VELMORO_METAFILE_HELPER HOME="$home" QT_QPA_PLATFORM=offscreen "$@")
}

[ "$(run "$bin/velmoro" --version)" = "velmoro (Velmoro View) $version" ] || fail "velmoro --version"

# First start: the data folder is made, the catalog made from the installed
# template, and closing the window writes the view mode to Config.ini.
run timeout 60 "$bin/velmoro-view" --quit-after-start >"$work/view.log" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/view.log"; fail "velmoro-view ended with status $status"; }
! grep -q 'data folder' "$work/view.log" || fail "velmoro-view complained of the data folder it made: $(cat "$work/view.log")"
[ -f "$data/images.mdb" ] || fail "no catalog made in $data"
grep -qx 'ListView=0' "$data/Config.ini" 2>/dev/null || fail "closing the window wrote no view mode to $data/Config.ini"

# velmoro finds the same catalog: a picture it imports is there for the window,
# which starts and closes (compacting the catalog) with it.
printf 'GIF89a\001\000\001\000\200\000\000\000\000\000\377\377\377!\371\004\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' \
  >"$work/dot.gif"
out=$(run "$bin/velmoro" import --category holidays "$work/dot.gif") || fail "velmoro import: $out"
run timeout 60 "$bin/velmoro-view" --quit-after-start >"$work/view.log" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/view.log"; fail "velmoro-view with a picture ended with status $status"; }
categories=$(run "$bin/velmoro" categories)
[ "$categories" = $'All images\nholidays' ] || fail "velmoro categories gave: $categories"

# A Windows metafile of 80 x 60 pixels (a placeable header at 96 units an
# inch, one rectangle), drawn by the installed helper.
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
mkdir -p "$work/opened"
{
  le32 $((0x9AC6CDD7)); le16 0; le16 0; le16 0; le16 80; le16 60; le16 96; le32 0; le16 0
  le16 1; le16 9; le16 $((0x0300)); le32 19; le16 0; le32 7; le16 0
  le32 7; le16 $((0x041B)); le16 50; le16 70; le16 10; le16 10
  le32 3; le16 0
} >"$work/opened/plan.wmf"
run "$bin/velmoro" thumbnail "$work/opened/plan.wmf" "$work/plan.png" >/dev/null 2>&1 \
  || fail "velmoro cannot draw a metafile: the helper installed beside it is not found"

# Opened with the program (a file manager's "Open with" gives the names, here
# one relative to the current folder): imported into "unsorted" of the
# user's catalog, and kept on disk although the settings ask import to
# delete what it stores.
printf 'GIF89a\001\000\001\000\200\000\000\377\000\000\377\377\377!\371\004\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' \
  >"$work/opened/red dot.gif"
printf 'DelImport=True\n' >>"$data/Config.ini"
run timeout 60 "$bin/velmoro-view" --quit-after-start ../opened/plan.wmf "$work/opened/red dot.gif" \
  >"$work/view.log" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/view.log"; fail "velmoro-view with files to open ended with status $status"; }
unsorted=$(run "$bin/velmoro" list unsorted | cut -f1,3)
[ "$unsorted" = $'plan.wmf\t80 x 60\nred dot.gif\t1 x 1' ] || fail "the opened files are not in unsorted: $unsorted"
[ -f "$work/opened/plan.wmf" ] && [ -f "$work/opened/red dot.gif" ] || fail "an opened file was deleted"

# Nothing beside the executables, nothing left in the current folder.
[ "$(ls -A "$bin")" = "$installed" ] || fail "written beside the executables: $(ls -A "$bin")"
[ -z "$(ls -A "$work/cwd")" ] || fail "left in the current folder: $(ls -A "$work/cwd")"

[ $failures = 0 ] && echo "install checked: $dest"
exit $((failures > 0))
