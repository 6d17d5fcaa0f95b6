#!/bin/bash
# The Debian package as CPack makes it, read with dpkg-deb (never installed):
# its name and version, the dependencies dpkg-shlibdeps computed, and the
# file list.
# usage: check_package.sh BUILD_DIR VERSION
set -u
build=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# Depends: the libraries the programs link, as Debian packages, plus Qt's
# window-system plugins; each one a package this machine knows.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 qt6-qpa-plugins; do
  grep -qxF -- "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
for name in $names; do
  dpkg-query -W "$name" >/dev/null 2>&1 || fail "Depends names $name, which is no installed package"
done

# The file list: the programs, the template and the desktop files under
# /usr; nothing of the build (tests, tools, libraries) and no data.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/velmoro-view ./usr/bin/velmoro ./usr/share/velmoro-view/shell \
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

[ $failures = 0 ] && echo "package checked: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): $depends"
exit $((failures > 0))
