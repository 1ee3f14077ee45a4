#!/usr/bin/env bash
# The Debian packages, built by CPack from the build tree: wyn-tools (wyn-update, wyn-publish,
# no Qt) and wyn (the launcher, depending on wyn-tools). Each holds its programs stripped,
# their manual pages, a copyright file, a changelog and the example configuration files;
# lintian finds no error in them; each manual page renders; the extracted programs run.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/wyn-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
# A build of the programs alone (scripts/demo.sh builds no more) installs whole: the manual
# pages and the changelog are made with the programs.
rm -f "$build"/man/*.gz "$build"/packaging/changelog.gz
cmake --build "$build" --target wyn wyn-update wyn-publish >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
for page in wyn wyn-update wyn-publish; do
  [ -f "$work/installed/share/man/man1/$page.1.gz" ] || { echo "cmake --install left out $page.1.gz"; exit 1; }
done
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
tools=$(ls "$work"/wyn-tools_*.deb)
launcher=$(ls "$work"/wyn_*.deb)
status=0
fail() { echo "$*"; status=1; }

expect_fields() {
  local deb=$1
  shift
  local info
  info=$(dpkg-deb --info "$deb")
  echo "$info"
  for field in "$@"; do
    grep -q "$field" <<<"$info" || fail "missing from the control data of $(basename "$deb"): $field"
  done
}
expect_files() {
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
  echo "$contents"
  for file in "$@"; do
    grep -qx "$file" <<<"$contents" || fail "missing from $(basename "$deb"): $file"
  done
}

expect_fields "$tools" "Package: wyn-tools" "Section: utils" "Depends:"
expect_fields "$launcher" "Package: wyn" "Section: games" "Depends: wyn-tools (= " "fonts-wqy-microhei"
# A build server or a headless machine takes the tools without Qt.
if dpkg-deb -f "$tools" Depends | grep -qi "qt"; then fail "wyn-tools depends on Qt: $(dpkg-deb -f "$tools" Depends)"; fi
doc=./usr/share/doc
expect_files "$tools" ./usr/bin/wyn-update ./usr/bin/wyn-publish \
  ./usr/share/man/man1/wyn-update.1.gz ./usr/share/man/man1/wyn-publish.1.gz \
  $doc/wyn-tools/copyright $doc/wyn-tools/changelog.gz $doc/wyn-tools/examples/Update.cfg $doc/wyn-tools/examples/Launcher.cfg
expect_files "$launcher" ./usr/games/wyn ./usr/share/man/man1/wyn.1.gz \
  ./usr/share/applications/wyn.desktop ./usr/share/icons/hicolor/32x32/apps/wyn.png \
  $doc/wyn/copyright $doc/wyn/changelog.gz $doc/wyn/examples/Update.cfg $doc/wyn/examples/Launcher.cfg

# lintian: no errors.
report=$(lintian --tag-display-limit 0 "$tools" "$launcher" 2>&1 | grep -v "running with root privileges" || true)
echo "lintian: ${report:-nothing to report}"
if grep -q "^E:" <<<"$report"; then fail "lintian reports errors"; fi

# The programs as installed: stripped, and they run.
mkdir "$work/root"
dpkg-deb -x "$tools" "$work/root"
dpkg-deb -x "$launcher" "$work/root"
for program in usr/bin/wyn-update usr/bin/wyn-publish usr/games/wyn; do
  file "$work/root/$program" | grep -q "stripped" && ! file "$work/root/$program" | grep -q "not stripped" ||
    fail "$program is not stripped"
done
for program in wyn-update wyn-publish; do
  "$work/root/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version does not run"
done

for page in wyn wyn-update wyn-publish; do
  rendered=$(MANWIDTH=80 man -l "$source/man/$page.1" 2>&1)
  grep -q "^NAME" <<<"$rendered" && grep -q "EXIT STATUS" <<<"$rendered" || { echo "$page.1 does not render:"; echo "$rendered"; status=1; }
  # Nothing troff has to warn about at a terminal's 80 columns (a line it cannot fit or adjust).
  warned=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$source/man/$page.1" 2>&1 >/dev/null)
  [ -z "$warned" ] || { echo "$page.1 at 80 columns:"; echo "$warned"; status=1; }
done
exit $status
