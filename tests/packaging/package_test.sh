#!/usr/bin/env bash
# The Debian package: built by CPack from the build tree, it holds the three programs, their
# manual pages, the desktop entry and the icon; each manual page renders.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/wyn-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/wyn_*.deb)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
echo "$info"
echo "$contents"
status=0
for field in "Package: wyn" "Depends:" "Section: games"; do
  grep -q "$field" <<<"$info" || { echo "missing from the control data: $field"; status=1; }
done
for file in ./usr/bin/wyn ./usr/bin/wyn-update ./usr/bin/wyn-publish \
            ./usr/share/man/man1/wyn.1.gz ./usr/share/man/man1/wyn-update.1.gz ./usr/share/man/man1/wyn-publish.1.gz \
            ./usr/share/applications/wyn.desktop ./usr/share/icons/hicolor/32x32/apps/wyn.png; do
  grep -qx "$file" <<<"$contents" || { echo "missing from the package: $file"; status=1; }
done
for page in wyn wyn-update wyn-publish; do
  rendered=$(MANWIDTH=80 man -l "$source/man/$page.1" 2>&1)
  grep -q "^NAME" <<<"$rendered" && grep -q "EXIT STATUS" <<<"$rendered" || { echo "$page.1 does not render:"; echo "$rendered"; status=1; }
done
exit $status
