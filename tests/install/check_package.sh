#!/bin/bash
# The Debian package as CPack makes it, read with dpkg-deb (never installed):
# its name and version, the dependencies dpkg-shlibdeps computed, the file
# list, and its programs started from the unpacked package.
# usage: check_package.sh BUILD_DIR VERSION
set -u
build=$1
version=$2

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/velmoro-view_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  echo "FAIL: no $deb"
  exit 1
fi

[ "$(dpkg-deb -f "$deb" Package)" = velmoro-view ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"

# Depends: the libraries the programs (the metafile helper's among them)
# link, as Debian packages, and the one package listed by hand, the font the
# dialogs are drawn in (fonts-liberation); each one a package this machine
# has in a version the package accepts. Qt's Wayland plugin is recommended.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libjpeg62-turbo libqt6svg6 \
  libwmf-0.2-7 libemf2svg1 fonts-liberation; do
  grep -qxF -- "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
while read -r name relation wanted; do
  [ -n "$name" ] || continue
  installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || { fail "Depends names $name, which is no installed package"; continue; }
  [ -z "$relation" ] && continue
  relation=${relation#(}
  wanted=${wanted%)}
  dpkg --compare-versions "$installed" "$relation" "$wanted" || fail "Depends asks $name ($relation $wanted); here is $installed"
done < <(tr ',' '\n' <<<"$depends")
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# The file list: the programs, the template and the desktop files under
# /usr; nothing of the build (tests, tools, libraries) and no data.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/velmoro-view ./usr/bin/velmoro ./usr/bin/velmoro-metafile ./usr/share/velmoro-view/shell \
  ./usr/share/applications/org.velmoro.VelmoroView.desktop \
  ./usr/share/metainfo/org.velmoro.VelmoroView.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/velmoro-view.svg \
  ./usr/share/icons/hicolor/48x48/apps/velmoro-view.png \
  ./usr/share/man/man1/velmoro.1.gz; do
  grep -qx -- "$path" <<<"$files" || fail "the package lacks $path"
done
unexpected=$(grep -v -e '^\./usr/\(bin\|share\)/' -e '^\./$' -e '^\./usr/$' <<<"$files")
[ -z "$unexpected" ] || fail "the package holds files outside /usr/bin and /usr/share: $unexpected"
leaked=$(grep -E '/(tst_[^/]*|make_shell|[^/]*\.a|Config\.ini|images\.mdb)$' <<<"$files")
[ -z "$leaked" ] || fail "the package holds files of the build or data: $leaked"

# Unpacked into a folder of its own and made read-only, the packaged
# programs start with a home of their own, keep their data in its data
# folder and write nothing into the package's files.
root=$work/root
home=$work/home
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
chmod -R a-w "$root"
mkdir -p "$home"
touch "$work/unpacked"
run() { env -u XDG_DATA_HOME -u VELMORO_METAFILE_HELPER HOME="$home" QT_QPA_PLATFORM=offscreen "$@"; }
[ "$(run "$root/usr/bin/velmoro" --version)" = "velmoro (Velmoro View) $version" ] || fail "packaged velmoro --version"
run timeout 60 "$root/usr/bin/velmoro-view" --quit-after-start >"$work/view.log" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/view.log"; fail "the packaged velmoro-view ended with status $status"; }
[ -f "$home/.local/share/velmoro-view/images.mdb" ] || fail "the packaged velmoro-view made no catalog in the data folder"
[ "$(run "$root/usr/bin/velmoro" categories)" = "" ] || fail "the packaged velmoro does not find the new, empty catalog"
written=$(find "$root" -newer "$work/unpacked")
[ -z "$written" ] || fail "written into the package's files: $written"

[ $failures = 0 ] && echo "package checked: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): $depends"
exit $((failures > 0))
