#!/usr/bin/env bash
# Checks the Debian package built by `make package` in the build folder $1:
# its contents and dependencies (dpkg-deb), Debian's policy checks
# (lintian), the desktop entry (desktop-file-validate), and an installation
# into a throw-away root whose first start makes a user's working copy.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
deb=$(ls "$build"/package/tessaly_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "No package in $build/package: run 'make package' first." >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }
echo "Checking $deb"

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tessaly ./usr/bin/tessaly-dump ./usr/bin/tessaly-check ./usr/bin/tessaly-demodata \
         ./usr/share/tessaly/tessaly/TYDICC.DAT ./usr/share/tessaly/data/TYPARINI.DAT \
         ./usr/share/applications/tessaly.desktop \
         ./usr/share/icons/hicolor/scalable/apps/tessaly.svg \
         ./usr/share/man/man1/tessaly.1.gz ./usr/share/man/man1/tessaly-dump.1.gz \
         ./usr/share/man/man1/tessaly-check.1.gz ./usr/share/man/man1/tessaly-demodata.1.gz \
         ./usr/share/doc/tessaly/copyright ./usr/share/doc/tessaly/changelog.Debian.gz; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
# Nothing outside /usr, and no user data: the package never holds a file
# that a start could write.
grep -vE ' \./(usr/.*)?$' <<<"$contents" && fail "the package installs outside /usr"
grep -qiE '\.(dir|idx)$' <<<"$contents" && fail "the package ships data files"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for p in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 qt6-qpa-plugins; do
  grep -q "$p" <<<"$depends" || fail "Depends lacks $p"
done

# Debian's policy checks: errors fail the check; warnings are shown.
# The application's definition files and help pages are in Windows-1252 by
# design (the runtime reads them so), hence national-encoding; the package is
# not uploaded to Debian's archive, so it closes no archive bug.
lintian --tag-display-limit 0 --suppress-tags national-encoding,initial-upload-closes-no-bugs \
  --fail-on error "$deb"

# Installed into a throw-away root as dpkg would place it.
root=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-deb-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tessaly.desktop" ||
  fail "the desktop entry does not validate"
home=$root/home
mkdir -p "$home"
(cd "$root" && env -i HOME="$home" PATH=/usr/bin:/bin "$root/usr/bin/tessaly" "RUN=Help about") \
  >/dev/null 2>&1 || fail "the installed program did not start"
[ -f "$home/.local/share/tessaly/tessaly/TYDICC.DAT" ] || fail "no working copy after the first start"
echo "ok: $(basename "$deb")"
