#!/usr/bin/env bash
# Builds the Debian packages quarnel and quarnel-server from debian/, checks
# them with lintian (an error fails the script) and their unpacked files with
# scripts/check-install.sh.
#   scripts/package.sh        the packages land in build-deb/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
need=(dpkg-dev debhelper lintian)
bash scripts/ensure-packages.sh "${need[@]}"

# dpkg-buildpackage writes beside the source folder: a copy of the tracked
# files (as they are in the work tree) in build-deb/ keeps the tree clean.
version=$(dpkg-parsechangelog -S Version)
out=build-deb
src=$out/quarnel-$version
rm -rf "$out"
mkdir -p "$src"
git ls-files -z --cached |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"

(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)
changes=$(ls "$out"/quarnel_"$version"_*.changes)
ls -l "$out"/*.deb
lintian --fail-on error --info "$changes"
# The packages' files pass the same checks as an installation.
rm -rf "$out/root"
for deb in "$out"/quarnel_"$version"_*.deb "$out"/quarnel-server_"$version"_*.deb; do
  dpkg-deb -x "$deb" "$out/root"
done
bash scripts/check-install.sh "$out/root" /usr
echo "package: $(cd "$out" && ls ./*.deb | tr '\n' ' ')built, lintian finds no error"
