#!/usr/bin/env bash
# The installed program as a new user meets it: installed into a throw-away
# prefix, started with no options under a fresh home, it makes the user's
# working copy of the Tessaly application with its demo data; the next start
# opens the same copy; --reset-demo moves it aside and starts afresh; the
# installed files are never written.
#
#   first_start.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$root/usr" >/dev/null
prefix=$root/usr
for f in bin/tessaly bin/tessaly-dump bin/tessaly-check bin/tessaly-demodata \
         share/tessaly/tessaly/TYDICC.DAT share/tessaly/data/TYPARINI.DAT \
         share/applications/tessaly.desktop share/icons/hicolor/scalable/apps/tessaly.svg \
         share/man/man1/tessaly.1.gz share/doc/tessaly/copyright; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
shipped=$(cd "$prefix/share/tessaly" && find . -printf '%p %s %T@\n' | sort)

home=$root/home
mkdir -p "$home" "$root/elsewhere"
start() {
  (cd "$root/elsewhere" && env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
     "$prefix/bin/tessaly" "$@")
}

# First start, in batch mode: the copy is made and opened.
out=$(start "RUN=Help about" 2>&1) || fail "first start failed: $out"
copy=$home/.local/share/tessaly
[ -f "$copy/tessaly/TYDICC.DAT" ] || fail "no working copy in $copy: $out"
[ -f "$copy/data/TYPARINI.DAT" ] || fail "no data folder in the copy"
ls "$copy/tessaly" | grep -qi '^clientes\.dir$' || fail "no demo data in the copy"
grep -q "working copy" <<<"$out" || fail "the first start did not say where the copy is: $out"
ls "$home/.local/share" | grep -q '^tessaly\.new' && fail "an unfinished copy was left behind"

# The user's work stays: a second start opens the same copy.
echo "the shop's own file" > "$copy/tessaly/NOTES.TXT"
out=$(start "RUN=Help about" 2>&1) || fail "second start failed: $out"
grep -q "working copy" <<<"$out" && fail "the second start made a new copy: $out"
[ -f "$copy/tessaly/NOTES.TXT" ] || fail "the second start lost the user's file"

# Starting afresh keeps the old copy aside.
out=$(start --reset-demo "RUN=Help about" 2>&1) || fail "reset failed: $out"
aside=$(ls -d "$home/.local/share/tessaly-"* 2>/dev/null | head -1)
[ -n "$aside" ] && [ -f "$aside/tessaly/NOTES.TXT" ] || fail "the old copy was not kept aside: $out"
[ -f "$copy/tessaly/TYDICC.DAT" ] && [ ! -e "$copy/tessaly/NOTES.TXT" ] || fail "no fresh copy after the reset"

# XDG_DATA_HOME is honoured.
(cd "$root/elsewhere" && env -i HOME="$home" XDG_DATA_HOME="$root/xdg" PATH=/usr/bin:/bin \
   "$prefix/bin/tessaly" "RUN=Help about" >/dev/null 2>&1) || fail "start with XDG_DATA_HOME failed"
[ -f "$root/xdg/tessaly/tessaly/TYDICC.DAT" ] || fail "XDG_DATA_HOME was not used"

# The installed files were never written.
now=$(cd "$prefix/share/tessaly" && find . -printf '%p %s %T@\n' | sort)
[ "$shipped" = "$now" ] || fail "the installed application files changed"
echo "ok: installed program makes, keeps and resets the user's working copy"
