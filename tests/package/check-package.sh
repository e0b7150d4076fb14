#!/usr/bin/env bash
# Builds the Debian packages from a finished build tree into a temporary folder and checks
# them as a user of the packages would meet them: contents, dependencies, lintian, the
# unpacked programs, launcher entry, AppStream data, manual pages and completion.
# Usage: check-package.sh BUILD_DIR VERSION
set -euo pipefail
BUILD_DIR=$(realpath "$1")
VERSION=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== cpack"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; exit 1; }
GUI_DEB=$WORK/out/korvane_${VERSION}_amd64.deb
CLI_DEB=$WORK/out/korvane-cli_${VERSION}_amd64.deb
for deb in "$GUI_DEB" "$CLI_DEB"; do
  [ -f "$deb" ] || { ls "$WORK/out"; echo "no $deb" >&2; exit 1; }
done

echo "== contents"
# Every file each package must hold, and nothing of the other package.
check_contents() {
  local deb=$1; shift
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/list"
  for path in "$@"; do
    grep -qxF "$path" "$WORK/list" || fail "$(basename "$deb") lacks $path"
  done
  # Owned by root, directories 0755, files 0644 or 0755.
  dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
      ($1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx)$/) {print}' >"$WORK/odd"
  [ ! -s "$WORK/odd" ] || fail "$(basename "$deb") has odd owners or modes: $(cat "$WORK/odd")"
}
check_contents "$GUI_DEB" \
  /usr/bin/korvane \
  /usr/share/applications/korvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/korvane.svg \
  /usr/share/metainfo/example.orrindale.korvane.metainfo.xml \
  /usr/share/man/man1/korvane.1.gz \
  /usr/share/doc/korvane/copyright \
  /usr/share/doc/korvane/changelog.gz
grep -q korvane-cli "$WORK/list" && fail "korvane holds files of korvane-cli"
check_contents "$CLI_DEB" \
  /usr/bin/korvane-cli \
  /usr/share/man/man1/korvane-cli.1.gz \
  /usr/share/bash-completion/completions/korvane-cli \
  /usr/share/doc/korvane-cli/copyright \
  /usr/share/doc/korvane-cli/changelog.gz
grep -qE '/usr/bin/korvane$|applications|icons' "$WORK/list" && fail "korvane-cli holds files of korvane"

echo "== control fields"
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$GUI_DEB" "$CLI_DEB"; do
  for f in Package Version Architecture Maintainer Section Priority Description Depends; do
    [ -n "$(field "$deb" "$f")" ] || fail "$(basename "$deb") has no $f"
  done
  [ "$(field "$deb" Version)" = "$VERSION" ] || fail "$(basename "$deb") version"
done
# The dependencies come from the binaries: the command-line program needs no window system.
field "$CLI_DEB" Depends | grep -q 'libqt6core6' || fail "korvane-cli does not depend on Qt Core"
field "$CLI_DEB" Depends | grep -qE 'libqt6(gui|widgets)6' && fail "korvane-cli depends on Qt GUI"
field "$GUI_DEB" Depends | grep -q 'libqt6widgets6' || fail "korvane does not depend on Qt Widgets"
for lib in liblzma5 libdeflate0; do
  field "$CLI_DEB" Depends | grep -q "$lib" || fail "korvane-cli does not depend on $lib"
done

echo "== lintian"
# Errors fail; warnings and the rest are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$GUI_DEB" "$CLI_DEB" >"$WORK/lintian" 2>&1; then
  fail "lintian reports errors"
fi
cat "$WORK/lintian"
grep -q '^E:' "$WORK/lintian" && fail "lintian errors"

echo "== unpacked programs"
ROOT=$WORK/root
dpkg-deb -x "$GUI_DEB" "$ROOT"
dpkg-deb -x "$CLI_DEB" "$ROOT"
got=$("$ROOT/usr/bin/korvane-cli" --version)
[ "$got" = "korvane-cli $VERSION" ] || fail "korvane-cli --version printed '$got'"
# Without any display: the version is answered before Qt looks for one.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ROOT/usr/bin/korvane" --version)
[ "$got" = "korvane $VERSION" ] || fail "korvane --version printed '$got'"
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ROOT/usr/bin/korvane" --help) ||
  fail "korvane --help failed without a display"
grep -q '^Usage: korvane ' <<<"$got" || fail "korvane --help printed '$got'"
mkdir -p "$WORK/in/sub"
printf 'patch me\n' >"$WORK/in/readme.txt"
head -c 65536 /dev/urandom >"$WORK/in/sub/data.bin"
"$ROOT/usr/bin/korvane-cli" new "$WORK/in" "$WORK/project" --quiet || fail "new failed"
"$ROOT/usr/bin/korvane-cli" verify "$WORK/project" --input "$WORK/in" --quiet ||
  fail "verify failed"
[ -f "$WORK/project/sub/data.bin.lzma" ] || fail "new wrote no archive"
[ "$("$ROOT/usr/bin/korvane-cli" list "$WORK/project" | wc -l)" = 2 ] || fail "list"

echo "== launcher entry and AppStream data"
desktop-file-validate "$ROOT/usr/share/applications/korvane.desktop" || fail "desktop file"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/example.orrindale.korvane.metainfo.xml" ||
  fail "metainfo"
grep -q "<release version=\"$VERSION\"" \
  "$ROOT/usr/share/metainfo/example.orrindale.korvane.metainfo.xml" || fail "metainfo version"

echo "== manual pages"
for page in "$ROOT"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || fail "$(basename "$page") has no $section"
  done
done
# Every command and option that korvane-cli --help shows is in its manual page.
text=$(MANWIDTH=80 man -l "$ROOT/usr/share/man/man1/korvane-cli.1.gz" 2>/dev/null)
commands=$("$ROOT/usr/bin/korvane-cli" --help | awk '/^Subcommands:/{on=1; next} on && NF {print $1}')
[ -n "$commands" ] || fail "no commands in --help"
for option in $("$ROOT/usr/bin/korvane-cli" --help | grep -oE -- '--[a-z][a-z-]*'); do
  grep -qE -- "$option( |,|$)" <<<"$text" || fail "korvane-cli.1 lacks $option"
done
for command in $commands; do
  grep -qE "^ +$command( |$)" <<<"$text" || fail "korvane-cli.1 lacks the command $command"
  for option in $("$ROOT/usr/bin/korvane-cli" "$command" --help | grep -oE -- '--[a-z][a-z-]*'); do
    grep -qE -- "$option( |,|$)" <<<"$text" || fail "korvane-cli.1 lacks $command $option"
  done
done

echo "== bash completion"
complete_words() { # the words offered for the command line given, the cursor after the last word
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
    _ "$ROOT/usr/share/bash-completion/completions/korvane-cli" "$@"
}
mkdir -p "$WORK/cwd/rel1" "$WORK/cwd/rel2"
touch "$WORK/cwd/file.txt"
cd "$WORK/cwd"
while IFS='|' read -r line expected; do
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  got=$(complete_words "${words[@]}")
  [ "$got" = "$expected" ] || fail "completion of '$line': '$got', not '$expected'"
done <<'CASES'
korvane-cli |add delete diff list merge new plan prune publish releases rollback sync verify 
korvane-cli publish p --in|--in-place 
korvane-cli v|verify 
korvane-cli --v|--version 
korvane-cli new --level |1 2 3 4 5 
korvane-cli add p i -l |1 2 3 4 5 
korvane-cli new |rel1 rel2 
korvane-cli new rel1 |rel1 rel2 
korvane-cli new rel1 rel2 |
korvane-cli verify --input |rel1 rel2 
korvane-cli --codepage windows-1251 list |rel1 rel2 
korvane-cli list --codepage utf|utf-8 
korvane-cli verify p --st|--strict 
korvane-cli prune p --d|--dry-run 
korvane-cli new i p --sh|--shard 
korvane-cli add p i --shard |auto 
CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
